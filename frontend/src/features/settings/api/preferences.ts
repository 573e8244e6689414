import { errorMessage } from '../../../lib/bridge/bridge.ts';

export const PREFERENCES_KEY = 'quorvanepdf_preferences';

export type ThemeMode = 'light' | 'dark';
export type ToolPanelMode = 'sidebar' | 'fullscreen';
export type LogoVariant = 'classic' | 'modern';

export interface Preferences {
  autoUnzip: boolean;
  autoUnzipFileLimit: number;
  defaultToolPanelMode: ToolPanelMode;
  theme: ThemeMode;
  toolPanelModePromptSeen: boolean;
  hasSelectedToolPanelMode: boolean;
  showLegacyToolDescriptions: boolean;
  hasCompletedOnboarding: boolean;
  hasSeenIntroOnboarding: boolean;
  hasSeenCookieBanner: boolean;
  hideUnavailableTools: boolean;
  hideUnavailableConversions: boolean;
  logoVariant: LogoVariant | null;
}

function systemTheme(): ThemeMode {
  return typeof window !== 'undefined' && window.matchMedia?.('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
}

export function builtInPreferences(): Preferences {
  return {
    autoUnzip: true,
    autoUnzipFileLimit: 4,
    defaultToolPanelMode: 'sidebar',
    theme: systemTheme(),
    toolPanelModePromptSeen: false,
    hasSelectedToolPanelMode: false,
    showLegacyToolDescriptions: false,
    hasCompletedOnboarding: false,
    hasSeenIntroOnboarding: false,
    hasSeenCookieBanner: false,
    hideUnavailableTools: false,
    hideUnavailableConversions: false,
    logoVariant: null,
  };
}

type Listener = (preferences: Preferences) => void;

/**
 * The user's preferences: a stored value wins over the server's default,
 * which wins over the built-in default.
 */
export class PreferencesService {
  private serverDefaults: Partial<Preferences> = {};
  private readonly listeners = new Set<Listener>();
  private snapshot: Preferences;

  constructor() {
    this.snapshot = this.compute();
  }

  private readStored(): Partial<Preferences> {
    try {
      const raw = localStorage.getItem(PREFERENCES_KEY);
      const parsed: unknown = raw ? JSON.parse(raw) : {};
      return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Partial<Preferences>) : {};
    } catch (error) {
      console.error('Error reading preference:', errorMessage(error));
      return {};
    }
  }

  private compute(): Preferences {
    return { ...builtInPreferences(), ...this.serverDefaults, ...this.readStored() };
  }

  private refresh(): void {
    this.snapshot = this.compute();
    for (const listener of Array.from(this.listeners)) listener(this.snapshot);
  }

  getAll(): Preferences {
    return this.snapshot;
  }

  get<K extends keyof Preferences>(key: K): Preferences[K] {
    return this.snapshot[key];
  }

  set<K extends keyof Preferences>(key: K, value: Preferences[K]): void {
    try {
      localStorage.setItem(PREFERENCES_KEY, JSON.stringify({ ...this.readStored(), [key]: value }));
    } catch (error) {
      console.error('Error writing preference:', errorMessage(error));
    }
    this.refresh();
  }

  setServerDefaults(defaults: Partial<Preferences>): void {
    this.serverDefaults = { ...defaults };
    this.refresh();
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

export const preferencesService = new PreferencesService();
