// The file editor and the file manager on a page of their own, inside the
// workbench's real providers (file context over the page's own database,
// navigation, right rail, files modal), built with the web UI's Vite
// configuration and driven by the browser tests through the test shell.

import '@mantine/core/styles.css';
import { MantineProvider } from '@mantine/core';
import { createElement as h, Suspense } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nextProvider, initReactI18next } from 'react-i18next';

import { ToastArea } from '../../../src/components/ToastArea.tsx';
import { DesktopFilesContext, FileContextProvider, localFileSave, useFileActions } from '../../../src/features/files/index.ts';
import { FileEditor } from '../../../src/features/workbench/fileEditor/index.ts';
import { FileManager, FilesModalProvider, useFilesModalContext } from '../../../src/features/workbench/fileManager/index.ts';
import { NavigationProvider, RightRailProvider } from '../../../src/features/workbench/navigation/index.ts';
import { createLocalisation } from '../../../src/lib/i18n/i18n.ts';

const localisation = createLocalisation({ plugins: [initReactI18next] });

/** Hands the page's file context and files modal to the tests. */
function Handles() {
  const { actions } = useFileActions();
  const modal = useFilesModalContext();
  window.workbench = { files: actions, modal };
  window.workbenchReady = true;
  return null;
}

function Page() {
  return h(
    DesktopFilesContext.Provider,
    { value: { port: null, save: localFileSave } },
    h(
      FileContextProvider,
      null,
      h(
        NavigationProvider,
        null,
        h(
          RightRailProvider,
          null,
          h(
            FilesModalProvider,
            null,
            h(Handles),
            h('div', { style: { height: '100%' } }, h(FileEditor)),
            h(FileManager),
          ),
        ),
      ),
    ),
  );
}

createRoot(document.getElementById('root')).render(
  h(
    I18nextProvider,
    { i18n: localisation.i18n },
    h(MantineProvider, null, h(Suspense, { fallback: null }, h(Page), h(ToastArea))),
  ),
);
