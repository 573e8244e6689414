// The workbench's providers around a view, for component tests: the file
// context over a given store, navigation, the right rail, the files modal and
// the page's toasts, with the service, the navigation and the rail at hand.
import { configure } from '@testing-library/react';
import { useEffect, type ReactNode } from 'react';
import { ToastArea } from '../components/ToastArea.tsx';
import {
  DesktopFilesContext,
  FileContextProvider,
  useFileActions,
  type FileContextService,
  type FileStore,
  type SaveToDiskService,
} from '../features/files/index.ts';
import type { Localisation } from '../lib/i18n/i18n.ts';
import { FilesModalProvider, type RecentFileStore } from '../features/workbench/fileManager/index.ts';
import {
  NavigationProvider,
  NavigationService,
  RightRailProvider,
  RightRailRegistry,
} from '../features/workbench/navigation/index.ts';
import { renderWithToolkit } from './render.tsx';

// The store is a real (fake) database: on a busy machine a step may take
// seconds. Waits are limits on a fault, not speed expectations.
configure({ asyncUtilTimeout: 15000 });

export interface WorkbenchHarness {
  service(): FileContextService;
  navigation: NavigationService;
  rail: RightRailRegistry;
}

export function renderInWorkbench(
  ui: ReactNode,
  localisation: Localisation,
  { storage, save = null }: { storage: FileStore & RecentFileStore; save?: SaveToDiskService | null },
): WorkbenchHarness {
  let service: FileContextService | null = null;
  const navigation = new NavigationService();
  const rail = new RightRailRegistry();
  function Grab() {
    const { actions } = useFileActions();
    useEffect(() => {
      service = actions;
    }, [actions]);
    return null;
  }
  renderWithToolkit(
    <DesktopFilesContext.Provider value={{ port: null, save }}>
      <FileContextProvider storage={storage}>
        <NavigationProvider service={navigation}>
          <RightRailProvider registry={rail}>
            <FilesModalProvider store={storage}>
              <Grab />
              {ui}
              <ToastArea />
            </FilesModalProvider>
          </RightRailProvider>
        </NavigationProvider>
      </FileContextProvider>
    </DesktopFilesContext.Provider>,
    localisation,
    // jsdom lays nothing out: every target would count as hidden, and its menu with it.
    { components: { Menu: { defaultProps: { hideDetached: false } } } },
  );
  return {
    service: () => {
      if (!service) throw new Error('The file context is not mounted yet');
      return service;
    },
    navigation,
    rail,
  };
}
