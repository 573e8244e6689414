import { createContext, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import {
  RightRailRegistry,
  type RightRailAction,
  type RightRailButton,
  type RightRailButtonWithAction,
  type RightRailState,
} from '../api/rightRail.ts';

export interface RightRailActions {
  registerButtons: (buttons: readonly RightRailButtonWithAction[]) => void;
  unregisterButtons: (ids: readonly string[]) => void;
  setAction: (id: string, action: RightRailAction | null | undefined) => void;
  setAllRightRailButtonsDisabled: (flag: boolean) => void;
  clear: () => void;
}

export type RightRailValue = RightRailState & RightRailActions;

const RegistryContext = createContext<RightRailRegistry | null>(null);

const MESSAGE = 'useRightRail must be used within RightRailProvider';

export function RightRailProvider({ children, registry: given }: { children: ReactNode; registry?: RightRailRegistry }) {
  const [registry] = useState(() => given ?? new RightRailRegistry());
  return <RegistryContext.Provider value={registry}>{children}</RegistryContext.Provider>;
}

function useRegistry(): RightRailRegistry {
  const registry = useContext(RegistryContext);
  if (!registry) throw new Error(MESSAGE);
  return registry;
}

function actionsOf(registry: RightRailRegistry): RightRailActions {
  return {
    registerButtons: registry.registerButtons,
    unregisterButtons: registry.unregisterButtons,
    setAction: registry.setAction,
    setAllRightRailButtonsDisabled: registry.setAllRightRailButtonsDisabled,
    clear: registry.clear,
  };
}

/** The rail's buttons, actions and flag, with the registry's operations. */
export function useRightRail(): RightRailValue {
  const registry = useRegistry();
  const state = useSyncExternalStore(registry.subscribe, registry.getState, registry.getState);
  return useMemo(() => ({ ...state, ...actionsOf(registry) }), [state, registry]);
}

/** The registry's operations alone: calling components do not re-render when the rail changes. */
export function useRightRailActions(): RightRailActions {
  const registry = useRegistry();
  return useMemo(() => actionsOf(registry), [registry]);
}

/**
 * Contributes buttons while the calling component is mounted: they are
 * registered (and updated in place when their fields change) after every
 * render that hands a new list, and unregistered when the component goes
 * away or stops listing them. Each button's `onClick` becomes its action;
 * the latest one is called.
 */
export function useRightRailButtons(buttons: readonly RightRailButtonWithAction[]): void {
  const registry = useRegistry();
  const clicks = useRef(new Map<string, RightRailAction>());
  const wrappers = useRef(new Map<string, RightRailAction>());
  const registered = useRef(new Set<string>());

  useEffect(() => {
    const ids = new Set(buttons.map((button) => button.id));
    const gone = [...registered.current].filter((id) => !ids.has(id));
    if (gone.length > 0) registry.unregisterButtons(gone);
    clicks.current = new Map(buttons.flatMap((button) => (button.onClick ? [[button.id, button.onClick] as const] : [])));
    const toRegister: RightRailButtonWithAction[] = buttons.map(({ onClick, ...fields }) => {
      if (!onClick) return fields;
      let wrapper = wrappers.current.get(fields.id);
      if (!wrapper) {
        wrapper = () => clicks.current.get(fields.id)?.();
        wrappers.current.set(fields.id, wrapper);
      }
      return { ...fields, onClick: wrapper };
    });
    registry.registerButtons(toRegister);
    registered.current = ids;
  }, [buttons, registry]);

  useEffect(
    () => () => {
      registry.unregisterButtons([...registered.current]);
      registered.current = new Set();
    },
    [registry],
  );
}

export type { RightRailButton };
