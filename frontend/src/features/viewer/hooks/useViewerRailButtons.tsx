import { ActionIcon, Popover, Tooltip } from '@mantine/core';
import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { basePath } from '../../../lib/basePath.ts';
import { useNavigationActions, useNavigationState, useRightRailButtons, type RightRailButtonWithAction } from '../../workbench/navigation/index.ts';
import type { ViewerRedactionState } from '../api/extensions.ts';
import { useViewer } from '../context/ViewerContext.tsx';
import {
  AnnotationIcon,
  AttachmentIcon,
  BookmarkIcon,
  EyeIcon,
  FormIcon,
  PanIcon,
  PrintIcon,
  RedactIcon,
  RotateLeftIcon,
  RotateRightIcon,
  RulerIcon,
  SearchIcon,
  SidebarIcon,
} from '../components/icons.tsx';
import { SearchPanel } from '../components/SearchPanel.tsx';
import { FORM_FILL_TOOL, REDACT_TOOL } from './useToolCoupling.ts';

const ANNOTATE_TOOL = 'annotate';
const SIGN_TOOL = 'sign';
const NO_REDACTION: ViewerRedactionState = { pendingCount: 0, isRedacting: false, activeType: null };

/** Tooltips open towards the middle of the window (always to the left in right-to-left documents). */
export function tooltipSide(railCentreX: number, windowWidth: number, rtl: boolean): 'left' | 'right' {
  if (rtl) return 'left';
  return railCentreX > windowWidth / 2 ? 'left' : 'right';
}

/** Pushes a route the way the router's own links do, so the router (when there is one) follows. */
function pushRoute(path: string): void {
  window.history.pushState(window.history.state, '', path);
  window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
}

function useRedactionState(): ViewerRedactionState {
  const { registry } = useViewer();
  const control = useSyncExternalStore(registry.subscribe, registry.getRedactionControl, registry.getRedactionControl);
  const [state, setState] = useState<ViewerRedactionState>(NO_REDACTION);
  useEffect(() => {
    if (!control) {
      setState(NO_REDACTION);
      return;
    }
    setState(control.getState());
    return control.subscribe(() => setState(control.getState()));
  }, [control]);
  return state;
}

function usePanning(): boolean {
  const { registerImmediatePanUpdate, getPanState } = useViewer();
  const [panning, setPanning] = useState(() => getPanState().isPanning);
  useEffect(() => registerImmediatePanUpdate(setPanning), [registerImmediatePanUpdate]);
  return panning;
}

function SearchButton({ disabled }: { disabled: boolean }) {
  const { t } = useTranslation();
  const { isSearchInterfaceVisible, searchInterfaceActions } = useViewer();
  const [side, setSide] = useState<'left' | 'right'>('left');
  const place = (element: HTMLElement | null) => {
    if (!element) return;
    const box = element.getBoundingClientRect();
    const next = tooltipSide(box.left + box.width / 2, window.innerWidth, document.dir === 'rtl');
    if (next !== side) setSide(next);
  };
  return (
    <Popover opened={isSearchInterfaceVisible} onChange={(open) => (open ? searchInterfaceActions.open() : searchInterfaceActions.close())} position={side} withArrow shadow="md" trapFocus={false}>
      <Popover.Target>
        <Tooltip label={t('rightRail.search')} position={side} disabled={isSearchInterfaceVisible}>
          <ActionIcon
            ref={place}
            variant={isSearchInterfaceVisible ? 'filled' : 'subtle'}
            size="lg"
            aria-label={t('rightRail.search')}
            disabled={disabled}
            onClick={() => searchInterfaceActions.toggle()}
          >
            <SearchIcon />
          </ActionIcon>
        </Tooltip>
      </Popover.Target>
      <Popover.Dropdown>
        <SearchPanel />
      </Popover.Dropdown>
    </Popover>
  );
}

/** The viewer's twelve rail buttons, registered while the viewer is shown. */
export function useViewerRailButtons(): void {
  const { t } = useTranslation();
  const viewer = useViewer();
  const navigation = useNavigationActions();
  const { selectedTool, workbench } = useNavigationState();
  const redaction = useRedactionState();
  const panning = usePanning();

  const onAnnotationsRoute = window.location.pathname.endsWith('/annotations');
  const annotationsPressed = selectedTool === ANNOTATE_TOOL || (selectedTool !== REDACT_TOOL && onAnnotationsRoute);
  const { registry } = viewer;
  const redactionsApplied = useSyncExternalStore(registry.subscribe, registry.getRedactionsApplied, registry.getRedactionsApplied);
  const redactionBusy = redaction.pendingCount > 0 || redactionsApplied;
  const panBlocked = !panning && redaction.pendingCount > 0 && redaction.activeType !== null;
  const inViewer = workbench === 'viewer';
  const visibilityDisabled = !inViewer || selectedTool === SIGN_TOOL || selectedTool === 'addImage' || selectedTool === 'addText';

  // Made again only when what they show or do changes: the rail draws every
  // button anew each time they are registered, and the viewer renders often
  // (every file change, every bridge the document's plugins register).
  const buttons = useMemo<RightRailButtonWithAction[]>(() => {
    const openAnnotations = () => {
      const step = () => {
        if (!window.location.pathname.endsWith('/annotations')) pushRoute(`${basePath()}/annotations`);
        navigation.setToolAndWorkbench(ANNOTATE_TOOL, 'viewer');
      };
      if (redactionBusy) {
        navigation.setHasUnsavedChanges(true);
        navigation.requestNavigation(step);
      } else step();
    };

    const toggleRedaction = () => {
      const control = viewer.registry.getRedactionControl();
      if (selectedTool === REDACT_TOOL) {
        navigation.setToolAndWorkbench(null, 'viewer');
        control?.leaveRedaction();
        return;
      }
      const enter = () => {
        navigation.setToolAndWorkbench(REDACT_TOOL, 'viewer');
        setTimeout(() => {
          const current = viewer.registry.getRedactionControl();
          if (current && !current.getState().isRedacting) current.enterManualRedaction();
        }, 200);
      };
      const history = viewer.registry.getHistoryBridge();
      if (history?.canUndo()) {
        navigation.setHasUnsavedChanges(true);
        navigation.requestNavigation(() => {
          void viewer.applyChanges().catch((error: unknown) => console.error('Error auto-saving annotations before redaction:', error));
          enter();
        });
      } else enter();
    };

    return [
      {
        id: 'viewer-search',
        order: 10,
        section: 'top',
        ariaLabel: t('rightRail.search'),
        tooltip: t('rightRail.search'),
        render: ({ disabled }) => <SearchButton disabled={disabled} />,
      },
      {
        id: 'viewer-pan-mode',
        order: 20,
        icon: <PanIcon />,
        tooltip: panBlocked ? t('rightRail.applyRedactionsFirst') : t('rightRail.panMode'),
        ariaLabel: panBlocked ? t('rightRail.applyRedactionsFirst') : t('rightRail.panMode'),
        disabled: panBlocked,
        active: panning,
        onClick: () => viewer.panActions.togglePan(),
      },
      {
        id: 'viewer-ruler',
        order: 25,
        icon: <RulerIcon />,
        tooltip: t('rightRail.ruler'),
        ariaLabel: t('rightRail.ruler'),
        active: viewer.isRulerActive,
        onClick: () => {
          const on = !viewer.isRulerActive;
          if (on) viewer.panActions.disablePan();
          viewer.setRulerActive(on);
        },
      },
      {
        id: 'viewer-rotate-left',
        order: 30,
        icon: <RotateLeftIcon />,
        tooltip: t('rightRail.rotateLeft'),
        ariaLabel: t('rightRail.rotateLeft'),
        onClick: () => viewer.rotationActions.rotateBackward(),
      },
      {
        id: 'viewer-rotate-right',
        order: 40,
        icon: <RotateRightIcon />,
        tooltip: t('rightRail.rotateRight'),
        ariaLabel: t('rightRail.rotateRight'),
        onClick: () => viewer.rotationActions.rotateForward(),
      },
      {
        id: 'viewer-toggle-sidebar',
        order: 50,
        icon: <SidebarIcon />,
        tooltip: t('rightRail.toggleSidebar'),
        ariaLabel: t('rightRail.toggleSidebar'),
        active: viewer.isThumbnailSidebarVisible,
        onClick: () => viewer.toggleThumbnailSidebar(),
      },
      {
        id: 'viewer-toggle-bookmarks',
        order: 55,
        icon: <BookmarkIcon />,
        tooltip: t('rightRail.toggleBookmarks'),
        ariaLabel: t('rightRail.toggleBookmarks'),
        active: viewer.isBookmarkSidebarVisible,
        onClick: () => viewer.toggleBookmarkSidebar(),
      },
      {
        id: 'viewer-toggle-attachments',
        order: 56,
        icon: <AttachmentIcon />,
        tooltip: t('rightRail.toggleAttachments'),
        ariaLabel: t('rightRail.toggleAttachments'),
        active: viewer.isAttachmentSidebarVisible,
        onClick: () => viewer.toggleAttachmentSidebar(),
      },
      {
        id: 'viewer-print',
        order: 56,
        icon: <PrintIcon />,
        tooltip: t('rightRail.print'),
        ariaLabel: t('rightRail.print'),
        onClick: () => void viewer.printActions.print(),
      },
      {
        id: 'viewer-annotations',
        order: 58,
        icon: <AnnotationIcon />,
        tooltip: t('rightRail.annotations'),
        ariaLabel: t('rightRail.annotations'),
        active: annotationsPressed,
        disabled: annotationsPressed,
        onClick: openAnnotations,
      },
      {
        id: 'viewer-annotation-controls',
        order: 60,
        visible: selectedTool !== SIGN_TOOL,
        ariaLabel: t('rightRail.redact'),
        render: ({ allButtonsDisabled }) => (
          <div className="viewer-annotation-controls">
            <Tooltip label={selectedTool === REDACT_TOOL ? t('rightRail.exitRedaction') : t('rightRail.redact')} position="left">
              <ActionIcon
                size="lg"
                variant={selectedTool === REDACT_TOOL ? 'filled' : 'subtle'}
                aria-label={selectedTool === REDACT_TOOL ? t('rightRail.exitRedaction') : t('rightRail.redact')}
                disabled={allButtonsDisabled}
                onClick={toggleRedaction}
              >
                <RedactIcon />
              </ActionIcon>
            </Tooltip>
            <Tooltip label={t('rightRail.toggleAnnotations')} position="left">
              <ActionIcon
                size="lg"
                variant={viewer.isAnnotationsVisible ? 'subtle' : 'filled'}
                aria-label={t('rightRail.toggleAnnotations')}
                aria-pressed={!viewer.isAnnotationsVisible}
                disabled={allButtonsDisabled || visibilityDisabled}
                onClick={() => viewer.toggleAnnotationsVisibility()}
              >
                <EyeIcon off={!viewer.isAnnotationsVisible} />
              </ActionIcon>
            </Tooltip>
          </div>
        ),
      },
      {
        id: 'viewer-form-fill',
        order: 62,
        icon: <FormIcon />,
        tooltip: t('rightRail.formFill'),
        ariaLabel: t('rightRail.formFill'),
        active: selectedTool === FORM_FILL_TOOL,
        onClick: () => {
          if (selectedTool === FORM_FILL_TOOL) navigation.clearToolSelection();
          else navigation.setToolAndWorkbench(FORM_FILL_TOOL, 'viewer');
        },
      },
    ];
  }, [t, viewer, navigation, selectedTool, panBlocked, panning, redactionBusy, annotationsPressed, visibilityDisabled]);
  useRightRailButtons(buttons);
}
