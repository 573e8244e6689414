import type { PdfAttachmentObject } from '@embedpdf/models';
import { ActionIcon, Text, TextInput } from '@mantine/core';
import { memo, useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { localFileSave, safeBaseName, type LocalFileSave } from '../../files/index.ts';
import { documentCacheKey } from '../api/documentIdentity.ts';
import { filterAttachments, formatSize } from '../api/sidebarRules.ts';
import { useViewer } from '../context/ViewerContext.tsx';
import { useSidebarList } from '../hooks/useSidebarList.ts';
import { SidebarListStatus } from './SidebarListStatus.tsx';

interface Props {
  visible: boolean;
  offset: boolean;
  file: (File & { fileId?: string }) | null;
  isPreview: boolean;
  preloadKeys: readonly string[];
}

/** The name an attachment is offered under: its base name, else "attachment". */
export function attachmentFileName(name: string | undefined | null): string {
  return safeBaseName(name ?? '', 'attachment');
}

/**
 * Saves an attachment's bytes where the user chooses (the save dialog), under
 * its safe base name. The shell drops page downloads, so nothing goes through a link.
 */
export async function saveAttachment(
  attachment: PdfAttachmentObject,
  download: (attachment: PdfAttachmentObject) => Promise<ArrayBuffer | null>,
  saver: Pick<LocalFileSave, 'saveAs'> = localFileSave,
): Promise<void> {
  try {
    const bytes = await download(attachment);
    if (!bytes) throw new Error('No attachment data');
    const blob = new Blob([bytes], { type: 'application/octet-stream' });
    const result = await saver.saveAs(blob, attachmentFileName(attachment.name));
    if (result.status === 'failed') throw new Error(result.error);
  } catch (error) {
    console.error('Failed to download attachment:', error);
  }
}

// Rendered again only when its props or the contexts it reads change, not
// with every render of the viewer.
export const AttachmentSidebar = memo(AttachmentSidebarView);

function AttachmentSidebarView(props: Props) {
  if (!props.visible) return null;
  return <AttachmentList {...props} />;
}

function AttachmentList({ offset, file, isPreview, preloadKeys }: Props) {
  const { t } = useTranslation();
  const viewer = useViewer();
  const cacheKey = documentCacheKey({ file, isPreview });
  const list = useSidebarList({
    cache: viewer.sidebarCaches.attachments,
    cacheKey,
    preloadKeys,
    hasSupport: viewer.hasAttachmentSupport,
    fetch: viewer.attachmentActions.getAttachments,
    push: viewer.attachmentActions.setLocalAttachments,
    fallbackMessage: 'Failed to load attachments',
  });
  const { entry } = list;
  const [search, setSearch] = useState('');
  useEffect(() => setSearch(''), [cacheKey]);
  const all = useMemo(() => entry?.items ?? [], [entry]);
  const shown = useMemo(() => filterAttachments(all, search), [all, search]);
  const download = (attachment: PdfAttachmentObject) => void saveAttachment(attachment, viewer.attachmentActions.downloadAttachment);

  const body = (
    <SidebarListStatus scope="viewer.attachments" list={list} hasDocument={!!file} total={all.length} shown={shown.length}>
      <ul className="viewer-attachment-list">
        {shown.map((attachment) => (
          <li key={`${attachment.index}-${attachment.name}`}>
            <div
              className="viewer-attachment"
              role="button"
              tabIndex={0}
              onClick={() => download(attachment)}
              onKeyDown={(event) => {
                if (event.key === 'Enter' || event.key === ' ') {
                  event.preventDefault();
                  download(attachment);
                }
              }}
            >
              <div className="viewer-attachment__text">
                <Text size="sm" className="viewer-attachment__name">
                  {attachment.name || t('viewer.bookmarks.untitled')}
                </Text>
                {attachment.size !== undefined && (
                  <Text size="xs" c="dimmed">
                    {formatSize(attachment.size)}
                    {attachment.description ? ` • ${attachment.description}` : ''}
                  </Text>
                )}
              </div>
              <ActionIcon
                variant="subtle"
                size="sm"
                aria-label={t('viewer.attachments.download')}
                onClick={(event) => {
                  event.stopPropagation();
                  download(attachment);
                }}
              >
                ⤓
              </ActionIcon>
            </div>
          </li>
        ))}
      </ul>
    </SidebarListStatus>
  );

  return (
    <aside className={offset ? 'viewer-sidebar viewer-attachments viewer-sidebar--offset' : 'viewer-sidebar viewer-attachments'} aria-label={t('viewer.attachments.title')}>
      <Text fw={600} mb="xs">
        {t('viewer.attachments.title')}
      </Text>
      <TextInput size="xs" mb="xs" value={search} placeholder={t('viewer.attachments.searchPlaceholder')} aria-label={t('viewer.attachments.searchPlaceholder')} onChange={(e) => setSearch(e.currentTarget.value)} />
      {body}
    </aside>
  );
}
