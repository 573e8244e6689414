import { type ReactNode } from 'react';
import { LegalFooter } from '../../../components/LegalFooter.tsx';
import { NavigationProvider, RightRailProvider, useIsNarrowLayout } from '../navigation/index.ts';
import { useWindowTitle } from '../hooks/useWindowTitle.ts';
import { NarrowLayout } from './NarrowLayout.tsx';
import { RightRail } from './RightRail.tsx';
import { FileManager, FilesModalProvider, PageEditorProvider, useFilesModalContext } from './standIns.tsx';
import { QuickAccessBar, ToolPanel, ToolWorkflowProvider, useFullscreenCatalogueShown } from '../../tools/catalogue/index.ts';
import { Workbench } from './Workbench.tsx';
import './workbench.css';

/** The quick-access bar and the tool panel. */
function ToolColumn() {
  const { openFilesModal } = useFilesModalContext();
  return (
    <div className="tool-column" data-testid="tool-column" style={{ display: 'flex', height: '100%' }}>
      <QuickAccessBar onOpenFiles={() => openFilesModal()} />
      <ToolPanel openFileManager={() => openFilesModal()} />
    </div>
  );
}

function Layout() {
  const narrow = useIsNarrowLayout();
  useWindowTitle();
  return (
    <div className="main-screen" data-testid="app-frame" data-layout={narrow ? 'narrow' : 'wide'}>
      {narrow ? (
        <NarrowLayout tools={<ToolColumn />} workspace={<WorkspaceRow />} />
      ) : (
        <div className="main-screen-row">
          <ToolColumn />
          <WorkspaceRow />
        </div>
      )}
      <LegalFooter />
      <FileManager />
    </div>
  );
}

function WorkspaceRow() {
  return (
    <div className="workspace-row">
      <Workbench />
      <RightRail fullscreenCatalogue={useFullscreenCatalogueShown()} />
    </div>
  );
}

/** The main screen: navigation, the rail's registry and the files modal around the layout. */
export function MainScreen({ children }: { children?: ReactNode }) {
  return (
    <NavigationProvider>
      <FilesModalProvider>
        <PageEditorProvider>
          <RightRailProvider>
            <ToolWorkflowProvider>
              <Layout />
              {children}
            </ToolWorkflowProvider>
          </RightRailProvider>
        </PageEditorProvider>
      </FilesModalProvider>
    </NavigationProvider>
  );
}
