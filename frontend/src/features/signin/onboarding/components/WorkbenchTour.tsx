import { TourProvider, useTour, type Position, type StepType } from '@reactour/tour';
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { safeErrorMessage } from '../../../../lib/logs/masking.ts';
import { richText } from '../api/richText.tsx';
import { WHATS_NEW_STEPS, tourSelector, type TourActions } from '../api/tourSteps.ts';
import { tourStore } from '../api/tourStore.ts';
import { useTourOrchestration } from './TourOrchestrationProvider.tsx';
import './onboarding.css';

const RTL_LANGUAGES = new Set(['ar', 'fa', 'he', 'ur']);

function isRtl(language: string): boolean {
  return RTL_LANGUAGES.has(language.split('-')[0]!.toLowerCase());
}

/** Right to left the workbench is mirrored, and so are the sides the popover takes. */
function sideFor(position: Position, rtl: boolean): Position {
  if (!rtl) return position;
  if (position === 'left') return 'right';
  if (position === 'right') return 'left';
  return position;
}

async function run(step: ((actions: TourActions) => Promise<void>) | undefined, actions: TourActions): Promise<void> {
  if (!step) return;
  try {
    await step(actions);
  } catch (error) {
    console.error('[tour] Step action failed:', safeErrorMessage(error));
  }
}

/** Ends the tour when the component closes itself (close button, Escape). */
function CloseWatcher({ onClosed }: { onClosed: () => void }) {
  const { isOpen } = useTour();
  const wasOpen = useRef(false);
  useEffect(() => {
    if (isOpen) wasOpen.current = true;
    else if (wasOpen.current) onClosed();
  }, [isOpen, onClosed]);
  return null;
}

/** The "what's new" guided tour over the workbench, shown while the tour store says it is open. */
export function WorkbenchTour() {
  const open = useSyncExternalStore(tourStore.subscribe, tourStore.isOpen, tourStore.isOpen);
  const actions = useTourOrchestration();
  const { t, i18n } = useTranslation();
  const [current, setCurrent] = useState(0);
  const [ready, setReady] = useState(false);
  const busy = useRef(false);
  const ending = useRef(false);
  const prepared = useRef(false);
  const rtl = isRtl(i18n.language ?? '');

  // Opening: the first step's preparation, then the tour.
  useEffect(() => {
    if (!open) {
      prepared.current = false;
      setReady(false);
      return;
    }
    // Once per opening, however often the effect runs.
    if (prepared.current) return;
    prepared.current = true;
    ending.current = false;
    setCurrent(0);
    void run(WHATS_NEW_STEPS[0]!.before, actions).then(() => setReady(true));
  }, [open, actions]);

  // The glow on the step's element(s) while the step is shown.
  useEffect(() => {
    if (!open || !ready) return;
    const step = WHATS_NEW_STEPS[current]!;
    const elements = [step.target, ...(step.highlighted ?? [])].flatMap((name) => Array.from(document.querySelectorAll(tourSelector(name))));
    for (const element of elements) element.classList.add('tour-highlight-glow');
    return () => {
      for (const element of elements) element.classList.remove('tour-highlight-glow');
    };
  }, [open, ready, current]);

  const end = useCallback(async () => {
    if (ending.current) return;
    ending.current = true;
    setReady(false);
    try {
      await actions.restoreWorkbench();
    } catch (error) {
      console.error('[tour] Could not restore the workbench:', safeErrorMessage(error));
    }
    tourStore.end();
  }, [actions]);

  const advance = useCallback(async () => {
    if (busy.current || ending.current) return;
    busy.current = true;
    try {
      const step = WHATS_NEW_STEPS[current]!;
      await run(step.after, actions);
      const next = current + 1;
      if (next >= WHATS_NEW_STEPS.length) {
        await end();
        return;
      }
      await run(WHATS_NEW_STEPS[next]!.before, actions);
      setCurrent(next);
    } finally {
      busy.current = false;
    }
  }, [current, actions, end]);

  if (!open || !ready) return null;

  const steps: StepType[] = WHATS_NEW_STEPS.map((step) => {
    const present = !!document.querySelector(tourSelector(step.target));
    return {
      selector: tourSelector(step.target),
      highlightedSelectors: step.highlighted?.map(tourSelector),
      content: <div className="tour-content">{richText(t(step.key))}</div>,
      // A step whose element is missing shows in the middle of the window,
      // with nothing cut out of the mask.
      position: present ? sideFor(step.position, rtl) : 'center',
      padding: present ? step.padding : 0,
    };
  });
  const last = current === WHATS_NEW_STEPS.length - 1;

  return (
    <TourProvider
      key={i18n.language}
      steps={steps}
      defaultOpen
      currentStep={current}
      setCurrentStep={() => {}}
      rtl={rtl}
      disableInteraction
      disableDotsNavigation
      showBadge={false}
      showDots={false}
      showCloseButton
      onClickMask={() => void advance()}
      onClickHighlighted={(event) => {
        event.stopPropagation();
        void advance();
      }}
      onClickClose={() => void end()}
      keyboardHandler={(event) => {
        if (event.key === 'ArrowRight') void advance();
        else if (event.key === 'Escape') void end();
      }}
      prevButton={() => null}
      nextButton={() => (
        <button
          type="button"
          className="tour-next-button"
          aria-label={last ? t('onboarding.finish') : t('onboarding.next')}
          data-testid="tour-next"
          onClick={() => void advance()}
        >
          <span aria-hidden="true" style={{ display: 'inline-block', transform: rtl && !last ? 'scaleX(-1)' : undefined }}>
            {last ? '✓' : '→'}
          </span>
        </button>
      )}
      accessibilityOptions={{ closeButtonAriaLabel: t('close'), showNavigationScreenReaders: false }}
      styles={{
        popover: (base) => ({ ...base, maxWidth: 400, padding: 20, borderRadius: 8 }),
        maskArea: (base) => ({ ...base, rx: 8 }),
      }}
    >
      <CloseWatcher onClosed={() => void end()} />
    </TourProvider>
  );
}
