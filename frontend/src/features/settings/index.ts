// The user's preferences.

export {
  PREFERENCES_KEY,
  PreferencesService,
  preferencesService,
  type LogoVariant,
  type Preferences,
  type ThemeMode,
  type ToolPanelMode,
} from './api/preferences.ts';
export { PreferencesProvider, usePreferences } from './components/PreferencesProvider.tsx';
