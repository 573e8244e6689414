import { useRef, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { LegalFooter } from '../../../components/LegalFooter.tsx';
import { NavigationProvider, RightRailProvider, useIsNarrowLayout } from '../navigation/index.ts';
import { ViewerProvider } from '../../viewer/index.ts';
import { useWindowTitle } from '../hooks/useWindowTitle.ts';
import { NarrowBottomBar, NarrowHeader, useNarrowSlides } from './NarrowLayout.tsx';
import { RightRail } from './RightRail.tsx';
import { FileManager, FilesModalProvider, useFilesModalContext } from '../fileManager/index.ts';
import { PageEditorProvider } from '../pageEditor/index.ts';
import { Workbench } from './Workbench.tsx';
import './workbench.css';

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
          {/* The tool panel's place: empty until the tool catalogue fills it. */}
          <aside className="tool-column" data-testid="tool-column" />
        </section>
        <section className="workspace-slide" aria-label={narrow ? t('home.mobile.workbenchSlide') : undefined}>
          <Workbench />
          <RightRail />
        </section>
      </div>
      {narrow && <NarrowBottomBar slides={slides} onOpenFiles={() => openFilesModal()} />}
      <LegalFooter />
      <FileManager />
    </div>
  );
}

/** The main screen: navigation, the files modal, the page editor's files and the rail's registry around the layout. */
export function MainScreen({ children }: { children?: ReactNode }) {
  return (
    <NavigationProvider>
      <FilesModalProvider>
        <PageEditorProvider>
          <RightRailProvider>
            <ViewerProvider>
              <Layout />
              {children}
            </ViewerProvider>
          </RightRailProvider>
        </PageEditorProvider>
      </FilesModalProvider>
    </NavigationProvider>
  );
}
