import { useEffect } from 'react';
import { useAppConfig } from '../../backend/index.ts';
import { useNavigationActions, useNavigationState } from '../navigation/index.ts';
import { windowTitle } from '../api/windowTitle.ts';

/** The window's title is the page's title (the shell's grant refuses set_title). */
export function useWindowTitle(): void {
  const { selectedTool } = useNavigationState();
  const { toolNameOf } = useNavigationActions();
  const { config } = useAppConfig();
  const appName = typeof config?.appNameNavbar === 'string' ? config.appNameNavbar : null;
  const title = windowTitle(appName, selectedTool ? toolNameOf(selectedTool) : null);
  useEffect(() => {
    document.title = title;
  }, [title]);
}
