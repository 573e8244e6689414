import '@mantine/dropzone/styles.css';
import { LoadingOverlay, Stack, Text } from '@mantine/core';
import { Dropzone } from '@mantine/dropzone';
import { DndContext, KeyboardSensor, PointerSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from '@dnd-kit/core';
import { SortableContext, rectSortingStrategy, sortableKeyboardCoordinates } from '@dnd-kit/sortable';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { showToast } from '../../../../lib/toast/toastService.ts';
import { useDesktopFiles, useFileActions, useFileState, type FileId } from '../../../files/index.ts';
import { zipFileService } from '../../../files/zip/index.ts';
import { FileActionIcon, MAX_DROP_BYTES, useFilesModalContext } from '../../fileManager/index.ts';
import { useNavigationActions, useRightRailButtons } from '../../navigation/index.ts';
import { isSupportedName } from '../api/cardInfo.ts';
import { createFileEditorActions } from '../api/fileEditorActions.ts';
import { selectionLimit } from '../api/selection.ts';
import { AddFileCard } from './AddFileCard.tsx';
import { CloseConfirmModal } from './CloseConfirmModal.tsx';
import { FileCard } from './FileCard.tsx';
import './fileEditor.css';

export interface FileEditorProps {
  /** Selecting files for a tool: the tool's file limit applies. */
  toolMode?: boolean;
  /** Lower-case extensions the current use takes. */
  supportedExtensions?: readonly string[];
  /** The selected tool's `maxFiles` (in tool mode). */
  maxFiles?: number;
}

const DEFAULT_EXTENSIONS: readonly string[] = ['pdf'];

/** The open files as a grid of cards: select, reorder, pin, save, unzip, close, and add more. */
export function FileEditor({ toolMode = false, supportedExtensions = DEFAULT_EXTENSIONS, maxFiles }: FileEditorProps) {
  const { t } = useTranslation();
  const { state, selectors } = useFileState();
  const { actions: files } = useFileActions();
  const desktop = useDesktopFiles();
  const { setWorkbench, setActiveFileIndex } = useNavigationActions();
  const { openFilesModal } = useFilesModalContext();
  const [closing, setClosing] = useState<FileId | null>(null);
  const dragEnded = useRef(0);

  const limit = selectionLimit(toolMode, maxFiles);
  const limitRef = useRef(limit);
  limitRef.current = limit;
  const saveRef = useRef(desktop.save);
  saveRef.current = desktop.save;

  const actions = useMemo(
    () =>
      createFileEditorActions({
        files,
        save: () => saveRef.current,
        zip: zipFileService,
        toast: showToast,
        t: (key, values) => t(key, values),
        limit: () => limitRef.current,
        showViewer: (id) => {
          setActiveFileIndex(Math.max(0, files.getAllFileIds().indexOf(id)));
          setWorkbench('viewer');
        },
      }),
    [files, t, setWorkbench, setActiveFileIndex],
  );

  const ids = state.files.ids;
  const selected = state.ui.selectedFileIds;
  useEffect(() => {
    if (selected.length > limit) actions.trimToLimit();
  }, [selected, limit, actions]);

  const allSelected = ids.length > 0 && ids.every((id) => selected.includes(id));
  useRightRailButtons([
    {
      id: 'file-select-all',
      icon: <FileActionIcon name="select-all" />,
      tooltip: t('rightRail.selectAll'),
      ariaLabel: t('rightRail.selectAll'),
      section: 'top',
      order: 10,
      disabled: ids.length === 0 || allSelected,
      visible: ids.length > 0,
      onClick: actions.selectAll,
    },
    {
      id: 'file-deselect-all',
      icon: <FileActionIcon name="crop-square-outline" />,
      tooltip: t('rightRail.deselectAll'),
      ariaLabel: t('rightRail.deselectAll'),
      section: 'top',
      order: 20,
      disabled: selected.length === 0,
      visible: ids.length > 0,
      onClick: actions.deselectAll,
    },
    {
      id: 'file-close-selected',
      icon: <FileActionIcon name="close-rounded" />,
      tooltip: t('rightRail.closeSelected'),
      ariaLabel: t('rightRail.closeSelected'),
      section: 'top',
      order: 30,
      disabled: selected.length === 0,
      visible: ids.length > 0,
      onClick: () => void actions.closeSelected(),
    },
  ]);

  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 8 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const onDragEnd = useCallback(
    ({ active, over }: DragEndEvent) => {
      dragEnded.current = Date.now();
      if (over && active.id !== over.id) actions.reorder(String(active.id), String(over.id));
    },
    [actions],
  );
  // The click a browser may send right after a drop is not a selection.
  const wasDragged = useCallback(() => Date.now() - dragEnded.current < 250, []);

  const closingStub = closing ? (selectors.getQuorvaneFileStub(closing) ?? null) : null;
  const stubs = selectors.getQuorvaneFileStubs();

  return (
    <Dropzone
      onDrop={(dropped) => void actions.addFiles(dropped)}
      onReject={(rejections) => {
        for (const { file } of rejections) showToast({ alertType: 'error', title: t('workbench.dropRefused', { name: file.name }) });
      }}
      maxSize={MAX_DROP_BYTES}
      multiple
      activateOnClick={false}
      activateOnKeyboard={false}
      enablePointerEvents
      className="file-editor-dropzone"
      data-testid="file-editor"
    >
      <div className="file-editor">
        <LoadingOverlay visible={state.ui.isProcessing} zIndex={20} />
        {stubs.length === 0 && (
          <Stack align="center" gap={4} py="md" data-testid="file-editor-empty">
            <Text fw={600}>{t('fileEditor.noFiles')}</Text>
            <Text size="sm" c="dimmed">
              {t('fileEditor.noFilesHint')}
            </Text>
          </Stack>
        )}
        <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
          <SortableContext items={ids} strategy={rectSortingStrategy}>
            <div className="file-editor-grid" role="list" aria-label={t('fileEditor.grid')}>
              <AddFileCard onOpenFileManager={() => openFilesModal()} onFiles={(added) => void actions.addFiles(added)} />
              {stubs.map((stub, index) => (
                <FileCard
                  key={stub.id}
                  stub={stub}
                  position={index + 1}
                  selected={selected.includes(stub.id)}
                  error={state.ui.errorFileIds.includes(stub.id)}
                  supported={isSupportedName(stub.name, supportedExtensions)}
                  pinned={state.pinnedFiles.has(stub.id)}
                  archive={zipFileService.isZipFileStub(stub)}
                  onClick={() => actions.clickCard(stub.id)}
                  onDoubleClick={() => actions.viewFile(stub.id)}
                  onTogglePin={() => actions.togglePin(stub.id)}
                  onUnlock={() => files.openEncryptedUnlockPrompt(stub.id)}
                  onView={() => actions.viewFile(stub.id)}
                  onSave={() => void actions.saveFile(stub.id)}
                  onUnzip={() => void actions.unzipFile(stub.id)}
                  onClose={() => setClosing(stub.id)}
                  wasDragged={wasDragged}
                />
              ))}
            </div>
          </SortableContext>
        </DndContext>
      </div>
      <CloseConfirmModal
        stub={closingStub}
        onCancel={() => setClosing(null)}
        onClose={() => {
          if (closing) actions.closeFile(closing);
          setClosing(null);
        }}
        onSaveAndClose={async () => {
          if (closing) await actions.saveAndClose(closing);
          setClosing(null);
        }}
      />
    </Dropzone>
  );
}
