import { useRef, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { LegalFooter } from '../../../components/LegalFooter.tsx';
import { NavigationProvider, RightRailProvider, useIsNarrowLayout } from '../navigation/index.ts';
import { ViewerProvider } from '../../viewer/index.ts';
import { AnnotationLayerProvider } from '../../viewer/annotations/index.ts';
import { QuickAccessBar, ToolPanel, ToolWorkflowProvider, useFullscreenCatalogueShown } from '../../tools/catalogue/index.ts';
import { useWindowTitle } from '../hooks/useWindowTitle.ts';
import { NarrowBottomBar, NarrowHeader, useNarrowSlides } from './NarrowLayout.tsx';
import { RightRail } from './RightRail.tsx';
import { FileManager, FilesModalProvider, useFilesModalContext } from '../fileManager/index.ts';
import { PageEditorProvider } from '../pageEditor/index.ts';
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

/**
 * One tree for both layouts, so that the workbench and its views keep their
 * state when the window crosses the narrow width: on narrow screens the row
 * becomes a slider of two slides between a header and a bottom bar.
 */
function Layout() {
  const { t } = useTranslation();
  const narrow = useIsNarrowLayout();
  const slider = useRef<HTMLDivElement>(null);
  const slides = useNarrowSlides(slider, narrow);
  const { openFilesModal } = useFilesModalContext();
  const fullscreenCatalogue = useFullscreenCatalogueShown();
  useWindowTitle();
  return (
    <div className="main-screen" data-testid="app-frame" data-layout={narrow ? 'narrow' : 'wide'}>
      {narrow && <NarrowHeader slides={slides} />}
      <div
        ref={slider}
        className={narrow ? 'narrow-slider' : 'main-screen-row'}
        onScroll={slides.onScroll}
        data-testid={narrow ? 'narrow-slider' : undefined}
      >
        <section className="tools-slide" aria-label={narrow ? t('home.mobile.toolsSlide') : undefined}>
          <ToolColumn />
        </section>
        <section className="workspace-slide" aria-label={narrow ? t('home.mobile.workbenchSlide') : undefined}>
          <Workbench />
          <RightRail fullscreenCatalogue={fullscreenCatalogue} />
        </section>
      </div>
      {narrow && <NarrowBottomBar slides={slides} onOpenFiles={() => openFilesModal()} />}
      <LegalFooter />
      <FileManager />
    </div>
  );
}

/** The main screen: navigation, the files modal, the page editor's files, the rail's registry, the tools and the viewer around the layout. */
export function MainScreen({ children }: { children?: ReactNode }) {
  return (
    <NavigationProvider>
      <FilesModalProvider>
        <PageEditorProvider>
          <RightRailProvider>
            <ToolWorkflowProvider>
              <ViewerProvider>
                <AnnotationLayerProvider>
                  <Layout />
                  {children}
                </AnnotationLayerProvider>
              </ViewerProvider>
            </ToolWorkflowProvider>
          </RightRailProvider>
        </PageEditorProvider>
      </FilesModalProvider>
    </NavigationProvider>
  );
}
