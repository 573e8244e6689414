import { type ReactNode } from 'react';
import { LegalFooter } from '../../../components/LegalFooter.tsx';
import { NavigationProvider, RightRailProvider, useIsNarrowLayout } from '../navigation/index.ts';
import { useWindowTitle } from '../hooks/useWindowTitle.ts';
import { NarrowLayout } from './NarrowLayout.tsx';
import { RightRail } from './RightRail.tsx';
import { FileManager, FilesModalProvider, PageEditorProvider } from './standIns.tsx';
import { Workbench } from './Workbench.tsx';
import './workbench.css';

/** The tool panel's place: empty until the tool catalogue fills it. */
function ToolColumn() {
  return <aside className="tool-column" data-testid="tool-column" />;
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
      <RightRail />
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
            <Layout />
            {children}
          </RightRailProvider>
        </PageEditorProvider>
      </FilesModalProvider>
    </NavigationProvider>
  );
}
