// The page editor on a page of its own, inside the real file context,
// navigation and right-rail providers, with a save service that keeps what
// it is given, so that the browser tests can drive it.

import '@mantine/core/styles.css';
import { ActionIcon, MantineProvider } from '@mantine/core';
import { createRoot } from 'react-dom/client';
import { I18nextProvider, initReactI18next } from 'react-i18next';
import { LocalisationContext } from '../../../src/components/LocalisationContext.tsx';
import { createLocalisation } from '../../../src/lib/i18n/i18n.ts';
import { DesktopFilesContext, FileContextProvider, useFileActions, type SaveToDiskService } from '../../../src/features/files/index.ts';
import { NavigationProvider, RightRailProvider, useNavigationState, useRightRail } from '../../../src/features/workbench/index.ts';
import { PageEditor, PageEditorProvider } from '../../../src/features/workbench/pageEditor/index.ts';

declare global {
  interface Window {
    harness: {
      addFiles(files: { name: string; base64: string }[]): Promise<string[]>;
      saved: { name: string; size: number; bytes: Uint8Array }[];
      unsaved(): boolean;
      fileNames(): string[];
    };
    harnessReady: boolean;
  }
}

const saved: Window['harness']['saved'] = [];
const save: SaveToDiskService = {
  async saveToDisk(file, name) {
    saved.push({ name, size: file.size, bytes: new Uint8Array(await file.arrayBuffer()) });
    return { status: 'saved', path: `/saved/${name}` };
  },
};

function Rail() {
  const rail = useRightRail();
  return (
    <div style={{ width: 56, display: 'flex', flexDirection: 'column', gap: 4, padding: 4 }} data-testid="rail">
      {rail.buttons
        .filter((button) => button.visible !== false)
        .map((button) =>
          button.render ? (
            <div key={button.id} data-rail-id={button.id}>
              {button.render({
                id: button.id,
                disabled: button.disabled === true,
                allButtonsDisabled: false,
                action: rail.actions[button.id],
                triggerAction: () => rail.actions[button.id]?.(),
                active: button.active === true,
              })}
            </div>
          ) : (
            <ActionIcon
              key={button.id}
              data-rail-id={button.id}
              aria-label={button.ariaLabel}
              disabled={button.disabled === true}
              variant="subtle"
              size="lg"
              onClick={() => rail.actions[button.id]?.()}
            >
              {button.icon}
            </ActionIcon>
          ),
        )}
    </div>
  );
}

function Bridge() {
  const { actions } = useFileActions();
  const navigation = useNavigationState();
  window.harness = {
    async addFiles(list) {
      const files = list.map(({ name, base64 }) => new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name, { type: 'application/pdf' }));
      const added = await actions.addFiles(files, { selectFiles: true });
      return added.map((file) => file.fileId);
    },
    saved,
    unsaved: () => navigation.hasUnsavedChanges,
    fileNames: () => actions.getQuorvaneFileStubs().map((stub) => stub.name),
  };
  return null;
}

const localisation = createLocalisation({ plugins: [initReactI18next] });
void localisation.ready.then(() => {
  createRoot(document.getElementById('root')!).render(
  <LocalisationContext.Provider value={localisation}>
    <I18nextProvider i18n={localisation.i18n}>
      <MantineProvider>
        <DesktopFilesContext.Provider value={{ port: null, save }}>
          <FileContextProvider>
            <NavigationProvider>
              <RightRailProvider>
                <PageEditorProvider>
                  <Bridge />
                  <div style={{ display: 'flex', height: '100%' }}>
                    <div style={{ flex: 1, minWidth: 0 }}>
                      <PageEditor />
                    </div>
                    <Rail />
                  </div>
                </PageEditorProvider>
              </RightRailProvider>
            </NavigationProvider>
          </FileContextProvider>
        </DesktopFilesContext.Provider>
      </MantineProvider>
    </I18nextProvider>
  </LocalisationContext.Provider>,
  );
  window.harnessReady = true;
});
