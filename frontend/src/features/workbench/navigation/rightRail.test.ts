// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { RightRailRegistry, isRailButtonDisabled, railGroups, type RightRailButton } from './api/rightRail.ts';

const ids = (buttons: readonly RightRailButton[]) => buttons.map((button) => button.id);

describe('right rail registry', () => {
  it('merges by id with the later fields winning and keeps one button', () => {
    const rail = new RightRailRegistry();
    rail.registerButtons([{ id: 'a', tooltip: 'First', disabled: true, order: 5 }]);
    rail.registerButtons([{ id: 'a', tooltip: 'Second' }]);
    expect(rail.getState().buttons).toEqual([{ id: 'a', tooltip: 'Second', disabled: true, order: 5 }]);
  });

  it.each([
    [[{ id: 'b' }, { id: 'a' }, { id: 'c', order: -1 }], ['c', 'a', 'b']],
    [[{ id: 'z', order: 10 }, { id: 'y', order: 10 }, { id: 'x', order: 20 }], ['y', 'z', 'x']],
    [[{ id: 'page-save-changes', order: 55 }, { id: 'page-export-selected', order: 50 }, { id: 'page-close-pdf', order: 60 }], ['page-export-selected', 'page-save-changes', 'page-close-pdf']],
  ])('sorts by order, then id: %j', (buttons, expected) => {
    const rail = new RightRailRegistry();
    rail.registerButtons(buttons);
    expect(ids(rail.getState().buttons)).toEqual(expected);
  });

  it('keeps actions apart by id; unregistering drops both; setAction replaces and removes', () => {
    const rail = new RightRailRegistry();
    const first = vi.fn();
    const second = vi.fn();
    rail.registerButtons([{ id: 'a', onClick: first }, { id: 'b' }]);
    expect(rail.getState().buttons[0]).not.toHaveProperty('onClick');
    rail.getState().actions['a']?.();
    expect(first).toHaveBeenCalledTimes(1);
    rail.setAction('b', second);
    rail.setAction('a', null);
    expect(Object.keys(rail.getState().actions)).toEqual(['b']);
    rail.unregisterButtons(['b']);
    expect(rail.getState()).toMatchObject({ buttons: [{ id: 'a' }], actions: {} });
  });

  it('tells listeners only of real changes; clear empties everything', () => {
    const rail = new RightRailRegistry();
    const listener = vi.fn();
    rail.subscribe(listener);
    rail.registerButtons([{ id: 'a', order: 1 }]);
    rail.registerButtons([{ id: 'a', order: 1 }]);
    rail.unregisterButtons(['missing']);
    rail.setAllRightRailButtonsDisabled(false);
    expect(listener).toHaveBeenCalledTimes(1);
    rail.setAllRightRailButtonsDisabled(true);
    rail.clear();
    expect(rail.getState()).toEqual({ buttons: [], actions: {}, allButtonsDisabled: false });
  });

  it('groups visible drawable buttons by section in the order top, middle, bottom', () => {
    const buttons: RightRailButton[] = [
      { id: 'b1', section: 'bottom', icon: 'x' },
      { id: 't1', icon: 'x' },
      { id: 'm1', section: 'middle', icon: 'x' },
      { id: 'hidden', icon: 'x', visible: false },
      { id: 'no-icon' },
      { id: 'custom', section: 'middle', render: () => null },
    ];
    expect(railGroups(buttons).map((group) => [group.section, ids(group.buttons)])).toEqual([
      ['top', ['t1']],
      ['middle', ['m1', 'custom']],
      ['bottom', ['b1']],
    ]);
  });

  it.each([
    [{ disabled: true }, false, false, true],
    [{}, true, false, true],
    [{}, false, true, true],
    [{}, false, false, false],
  ])('button %j, all disabled %s, full-screen catalogue %s: disabled %s', (fields, all, fullscreen, disabled) => {
    expect(isRailButtonDisabled({ id: 'a', ...fields }, all, fullscreen)).toBe(disabled);
  });
});
