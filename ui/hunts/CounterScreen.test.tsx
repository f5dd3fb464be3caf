// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installKeyWatch } from '../shell/keyState';
import { AppStateProvider } from '../app/AppStateProvider';
import { chanceLine, CounterScreen } from './CounterScreen';
import { huntIds, rigDeps, settle, type SiteHunt } from './testSupport';

afterEach(cleanup);

async function showCounter(fields: Partial<SiteHunt> = {}, settings: Record<string, unknown> = {}) {
  const r = await rigDeps({ session: 'user-1', settings: { currentHuntId: huntIds[0], ...settings } });
  r.site.addHunt('user-1', huntIds[0], fields);
  const props = { onBack: vi.fn(), onSettings: vi.fn(), onFound: vi.fn(), onAuto: vi.fn() };
  render(
    <AppStateProvider deps={() => r.deps}>
      <CounterScreen {...props} />
    </AppStateProvider>,
  );
  await act(settle);
  return { r, props, row: () => r.site.hunts.find((h) => h.id === huntIds[0])! };
}

/** The big count button's label: "Count {step}. {shown} so far." */
const countLabel = () => screen.getByRole('button', { name: /^Count \d+\. / }).getAttribute('aria-label');
const press = async (name: string) => {
  fireEvent.click(screen.getByRole('button', { name }));
  await act(settle);
};
const problem = () => document.querySelector('.screen-problem')?.textContent ?? null;

describe('chanceLine', () => {
  it.each([
    [4096, 0, 'Click here, press space or use your hotkey for each encounter.'],
    [4096, 1, '0.02% of hunts at these odds are over by now.'],
    [4096, 4095, '63.2% of hunts at these odds are over by now.'],
    [4096, 4096, '63.2% of hunts at these odds are over by now · 1× odds.'],
    [4096, 8192, '86.5% of hunts at these odds are over by now · 2× odds.'],
    [4096, 10_000, '91.3% of hunts at these odds are over by now · 2.4× odds.'],
    [1, 3, '100% of hunts at these odds are over by now · 3× odds.'],
  ])('at 1 in %s after %s encounters', (odds, count, line) => {
    expect(chanceLine(odds, count)).toBe(line);
  });
});

describe('CounterScreen', () => {
  it('counts with Space and the arrows anywhere but in a form field, and not with Ctrl, Alt or Super held', async () => {
    await showCounter({ count: 10 });
    const key = (target: Element, key: string, mods: KeyboardEventInit = {}) => {
      const down = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods });
      act(() => void target.dispatchEvent(down));
      return down.defaultPrevented;
    };
    expect(key(document.body, ' ')).toBe(true);
    expect(key(document.body, 'ArrowUp', { shiftKey: true })).toBe(true);
    await act(settle); // shown once saved
    expect(countLabel()).toBe('Count 1. 12 so far.');
    key(document.body, 'ArrowDown');
    await act(settle); // shown once saved
    expect(countLabel()).toBe('Count 1. 11 so far.');

    expect(key(document.body, 'ArrowUp', { ctrlKey: true })).toBe(false);
    key(document.body, 'ArrowDown', { altKey: true });
    key(document.body, ' ', { metaKey: true });
    key(document.body, 'Enter');
    key(screen.getByLabelText('Count by'), ' ');
    await press('Set the count');
    key(screen.getByLabelText('Count'), 'ArrowUp');
    await act(settle); // shown once saved
    expect(countLabel()).toBe('Count 1. 11 so far.');

    // On a button the press counts once, and the button does not act on the key as well.
    const found = screen.getByRole('button', { name: '✦ Found it' });
    expect(key(found, ' ')).toBe(true);
    const up = new KeyboardEvent('keyup', { key: ' ', bubbles: true, cancelable: true });
    found.dispatchEvent(up);
    expect(up.defaultPrevented).toBe(true);
    await act(settle); // shown once saved
    expect(countLabel()).toBe('Count 1. 12 so far.');
  });

  it('counts a held key once, and nothing while Super is down, as the desktop reports them', async () => {
    // WebKitGTK on X11: Super arrives as a key of its own and metaKey stays false on the keys
    // pressed with it; a held key repeats its key-down, not always marked as a repeat.
    const uninstall = installKeyWatch(window);
    try {
      await showCounter({ count: 10 });
      const key = (type: 'keydown' | 'keyup', code: string, key: string, init: KeyboardEventInit = {}) => {
        const event = new KeyboardEvent(type, { code, key, bubbles: true, cancelable: true, ...init });
        act(() => void document.body.dispatchEvent(event));
        return event.defaultPrevented;
      };
      key('keydown', 'Space', ' ');
      expect(key('keydown', 'Space', ' ')).toBe(true);
      expect(key('keydown', 'Space', ' ', { repeat: true })).toBe(true);
      key('keyup', 'Space', ' ');
      await act(settle); // shown once saved
      expect(countLabel()).toBe('Count 1. 11 so far.');

      key('keydown', 'OSLeft', 'Super');
      key('keydown', 'Space', ' ');
      key('keyup', 'Space', ' ');
      key('keydown', 'ArrowUp', 'ArrowUp');
      key('keyup', 'ArrowUp', 'ArrowUp');
      key('keyup', 'OSLeft', 'Super');
      await act(settle); // shown once saved
      expect(countLabel()).toBe('Count 1. 11 so far.');
      key('keydown', 'ArrowUp', 'ArrowUp');
      await act(settle); // shown once saved
      expect(countLabel()).toBe('Count 1. 12 so far.');
    } finally {
      uninstall();
    }
  });

  it('shows the hint until the first encounter, then the chance so far, and counts by the saved step', async () => {
    await showCounter({ count: 0 });
    expect(screen.getByText('Click here, press space or use your hotkey for each encounter.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Count 1. 0 so far.' }));
    await act(settle);
    expect(screen.getByText('0.02% of hunts at these odds are over by now.')).toBeTruthy();

    const field = screen.getByLabelText('Count by') as HTMLInputElement;
    for (const [typed, step] of [
      ['0', 1],
      ['500', 100],
      ['7', 7],
      ['', 1],
    ] as const) {
      fireEvent.change(field, { target: { value: typed } });
      expect(countLabel()).toBe(`Count ${step}. 1 so far.`);
      expect(field.value).toBe(typed);
    }
    fireEvent.change(field, { target: { value: '5' } });
    await press('+5');
    expect(countLabel()).toBe('Count 5. 6 so far.');
    await press('Take back 5');
    await press('Take back 5');
    expect(countLabel()).toBe('Count 5. 0 so far.');
  });

  it('sets the count by hand: empty is 0, too large is refused with the form kept open', async () => {
    const { r, row } = await showCounter({ count: 1234 });
    await press('Set the count');
    const field = screen.getByLabelText('Count') as HTMLInputElement;
    expect(field.value).toBe('1234');

    for (const typed of ['-1', '2.5']) {
      fireEvent.change(field, { target: { value: typed } });
      await press('Save');
      expect(field.validity.valid).toBe(false);
    }
    expect(r.site.actions()).not.toContain('set-hunt-count');

    fireEvent.change(field, { target: { value: '10000001' } });
    await press('Save');
    expect(problem()).toBe('Enter a whole number of encounters.');
    expect(screen.getByLabelText('Count')).toBeTruthy();

    fireEvent.change(field, { target: { value: '' } });
    await press('Save');
    expect(row().count).toBe(0);
    expect(countLabel()).toBe('Count 1. 0 so far.');
    expect(screen.queryByLabelText('Count')).toBeNull();
  });

  it('marks the hunt found after asking and hands the find over, or stays with the message', async () => {
    const { r, props, row } = await showCounter({ form_id: 133 });
    await press('✦ Found it');
    expect(screen.getByText('Mark as found? It moves to your Pokédex.')).toBeTruthy();
    r.site.fault('mark-found', 'fail');
    await press('Found it');
    expect(problem()).toBe("Couldn't mark it found. Check your connection and try again.");
    expect(props.onFound).not.toHaveBeenCalled();

    r.site.fault('mark-found', null);
    await press('Found it');
    expect(row().status).toBe('found');
    expect(props.onFound).toHaveBeenCalledWith({ id: huntIds[0], name: 'Form 133', pokemonId: 133 });
  });

  it('counts the tallies by one, and times the hunt', async () => {
    const { r } = await showCounter({}, { countBy: { [huntIds[0]]: 5 } });
    r.site.tallies.push({ hunt_id: huntIds[0], form_id: 26, count: 1 });
    await act(() => r.t.advance(2_000));
    expect(screen.getByText('Also tracking')).toBeTruthy();
    const tally = () => document.querySelector('.tally-count')!.textContent;
    await press('Count one Form 26');
    expect(tally()).toBe('2');
    await press('Take one off Form 26');
    await press('Take one off Form 26');
    await press('Take one off Form 26');
    expect(tally()).toBe('0');
    expect(countLabel()).toBe('Count 5. 0 so far.');

    await press('Start');
    await act(() => r.t.advance(3_000));
    expect(screen.getByText('0:03')).toBeTruthy();
    await press('Pause');
    expect(screen.getByRole('button', { name: 'Start' })).toBeTruthy();
  });

  it('asks to pick a hunt when there is none', async () => {
    const r = await rigDeps({ session: 'user-1' });
    const onBack = vi.fn();
    render(
      <AppStateProvider deps={() => r.deps}>
        <CounterScreen onBack={onBack} onSettings={vi.fn()} onFound={vi.fn()} onAuto={vi.fn()} />
      </AppStateProvider>,
    );
    await act(settle);
    expect(screen.getByText('Pick a hunt to count.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Settings' })).toBeNull();
    await press('← Hunts');
    expect(onBack).toHaveBeenCalledOnce();
  });
});
