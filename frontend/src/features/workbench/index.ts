// The workbench: the main screen's central area with its views (viewer, page
// editor, file editor, custom views), the landing screen, the view switch and
// the right rail. Its nested features are reached through this index.

export * from './navigation/index.ts';
export { MainScreen } from './components/MainScreen.tsx';
export { Workbench } from './components/Workbench.tsx';
