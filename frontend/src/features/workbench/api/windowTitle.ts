export const DEFAULT_APP_NAME = 'TevkPDF';

/** "<tool name> - <application name>" while a tool is chosen, else the application name. */
export function windowTitle(appName: string | null | undefined, toolName: string | null | undefined): string {
  const app = appName && appName.trim() !== '' ? appName : DEFAULT_APP_NAME;
  return toolName ? `${toolName} - ${app}` : app;
}
