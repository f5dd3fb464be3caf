// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Profiler, type ProfilerOnRenderCallback } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AppStateProvider } from '../../app/AppStateProvider';
import type { AutoStatus } from '../../model/autoEngine';
import { inputsKey, type Input } from '../../model/consoles';
import { CounterScreen } from '../../hunts/CounterScreen';
import { settle } from '../../hunts/testSupport';
import { AutoCountingPanel, autoStatusLine, statusRefreshMs } from './AutoCountingPanel';
import {
  autoCountingRig,
  consoleOf,
  colours,
  encounter,
  huntA,
  huntB,
  overworld,
  regionWatch,
  user,
  type AutoCountingRig,
} from './AutoCountingRig.testdata';

let rig: AutoCountingRig | null = null;
afterEach(() => {
  cleanup();
  rig?.restore();
  rig = null;
  delete (document as { visibilityState?: string }).visibilityState;
});

const status = (fields: Partial<AutoStatus> = {}): AutoStatus => ({
  difference: 0.3,
  matching: false,
  lastCount: null,
  problem: null,
  shiny: null,
  ...fields,
});
const textRule = {
  phrase: { id: 'frlg-wild', kind: 'wild' as const, template: 'Wild {pokemon} appeared!' },
  autoTrack: false,
};

describe('a console’s status line', () => {
  const region = regionWatch({ threshold: 0.12 });
  const paused = regionWatch({ paused: true });
  const text = regionWatch({ text: textRule, regions: [] });
  const learning = { learned: 3, alerting: false, stopped: false };
  it.each([
    ['no status yet', undefined, region, { text: 'starting…', tone: 'muted', read: null, shiny: null, meter: null }],
    ['no difference yet', status({ difference: null }), region, { text: 'starting…', meter: null }],
    ['a region watch', status(), region, { text: 'watching', meter: { difference: 0.3, threshold: 0.12 } }],
    [
      'a match',
      status({ difference: 0.05, matching: true }),
      region,
      { text: 'matching', meter: { difference: 0.05, threshold: 0.12 } },
    ],
    ['a text watch', status({ difference: 1 }), text, { text: 'reading the screen', meter: null }],
    [
      'a problem',
      status({ problem: 'Every box is off.', shiny: learning }),
      region,
      { text: 'Every box is off.', tone: 'warning', meter: null, shiny: 'learning 3 of 5' },
    ],
    [
      'paused with a problem',
      status({ problem: 'Every box is off.', shiny: learning }),
      paused,
      { text: 'paused', tone: 'muted', meter: null, shiny: null },
    ],
    [
      'paused with a read',
      status({ read: { speciesId: 16, note: null } }),
      { ...text, paused: true },
      { text: 'paused', read: null },
    ],
    [
      'the last species read',
      status({ read: { speciesId: 16, note: null } }),
      text,
      { read: { text: 'last: Pidgey', tone: 'muted' } },
    ],
    [
      'a species with no room',
      status({ read: { speciesId: 19, note: 'full' } }),
      text,
      { read: { text: 'saw Rattata, 8 tracked already', tone: 'warning' } },
    ],
    [
      'a species not tracked',
      status({ read: { speciesId: 19, note: 'not-tracked' } }),
      text,
      { read: { text: 'saw Rattata, not tracked', tone: 'warning' } },
    ],
    [
      'a species the table lacks',
      status({ read: { speciesId: 4242, note: null } }),
      text,
      { read: { text: 'last: a Pokémon', tone: 'muted' } },
    ],
    [
      'a read behind a problem',
      status({ problem: 'Getting ready to read the screen…', read: { speciesId: 16, note: null } }),
      text,
      { read: null },
    ],
    [
      'a shiny box at work',
      status({ shiny: { learned: 5, alerting: false, stopped: false } }),
      region,
      { shiny: 'shiny alert on' },
    ],
    // A console that waits for an answer, or stopped at a shiny, no longer matches anything.
    [
      'an alert waiting',
      status({ difference: 0.02, matching: true, shiny: { learned: 5, alerting: true, stopped: false } }),
      region,
      { text: 'not counting', tone: 'muted', meter: null, shiny: 'waiting for your answer to a possible shiny' },
    ],
    [
      'a shiny found',
      status({ difference: 0.02, matching: true, shiny: { learned: 7, alerting: false, stopped: true } }),
      region,
      {
        text: 'not counting',
        tone: 'muted',
        meter: null,
        shiny: 'stopped after a shiny: switch auto counting off and on to watch again',
      },
    ],
    [
      'a shiny found after a problem',
      status({ problem: 'Every box is off.', shiny: { learned: 7, alerting: false, stopped: true } }),
      text,
      { text: 'not counting', tone: 'muted' },
    ],
    [
      'a shiny found, paused',
      status({ shiny: { learned: 7, alerting: false, stopped: true } }),
      paused,
      { text: 'paused', shiny: null },
    ],
  ])('%s', (_, given, watch, line) => {
    expect(autoStatusLine(given, watch)).toMatchObject(line);
  });
});

function showCounter(r: AutoCountingRig, onRender: ProfilerOnRenderCallback = () => {}) {
  const props = { onBack: vi.fn(), onSettings: vi.fn(), onFound: vi.fn(), onAuto: vi.fn() };
  render(
    <AppStateProvider deps={() => r.deps}>
      <Profiler id="counter" onRender={onRender}>
        <CounterScreen {...props} AutoCounting={AutoCountingPanel} />
      </Profiler>
    </AppStateProvider>,
  );
  return props;
}

/** Hides or shows the page, as closing the window to the tray and opening it again do. */
function setPageShown(shown: boolean) {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (shown ? 'visible' : 'hidden') });
  act(() => {
    document.dispatchEvent(new Event('visibilitychange'));
  });
}

const statusLines = () => [...document.querySelectorAll('.auto-counting-status')].map((p) => p.textContent);
const countLabel = () => screen.getByRole('button', { name: /^Count \d+\. / }).getAttribute('aria-label');
const click = async (name: string) => {
  fireEvent.click(screen.getByRole('button', { name }));
  await act(settle);
};
const switchAuto = async () => {
  fireEvent.click(screen.getByLabelText('Auto counting'));
  await act(settle);
};

describe('auto counting on the counting screen', () => {
  it('shows each watching console of the hunt counting by itself, and pauses, undoes and stops', async () => {
    const r = (rig = await autoCountingRig({
      inputs: [
        consoleOf(regionWatch({ paused: true }), { id: 'c0', name: 'Capture card' }),
        consoleOf(regionWatch()),
        consoleOf(null, { id: 'c2', name: 'Handheld' }),
        consoleOf(regionWatch(), { id: 'c3', name: 'Other hunt', huntId: huntB }),
      ],
    }));
    showCounter(r);
    await act(settle);
    expect(screen.queryByText('Count automatically')).toBeNull();
    expect(statusLines()).toEqual([]);

    await switchAuto();
    expect(statusLines()).toEqual(['Capture card: paused', 'Switch: starting…']);
    r.show(overworld);
    await r.tick();
    expect(statusLines()[1]).toBe('Switch: starting…'); // shown as read last, until the next refresh
    await r.refresh();
    expect(statusLines()).toEqual(['Capture card: paused', 'Switch: watching · ✦ learning 0 of 5']);
    expect(document.querySelectorAll('.match-meter')).toHaveLength(1);

    r.show(encounter(colours.red));
    await r.tick();
    await r.refresh();
    expect(statusLines()[1]).toBe('Switch: matching · ✦ learning 0 of 5');
    expect((document.querySelector('.match-meter-fill') as HTMLElement).style.width).toBe('100%');
    await r.meet(encounter(colours.red));
    await r.refresh();
    expect(countLabel()).toBe('Count 1. 1 so far.');
    expect(statusLines()[1]).toBe('Switch: watching · ✦ learning 1 of 5');

    await click('Undo last auto count');
    expect(countLabel()).toBe('Count 1. 0 so far.');
    expect(screen.queryByText('Undo last auto count')).toBeNull();

    const pauseButtons = screen.getAllByRole('button', { name: /^(Pause|Resume)$/ }).map((b) => b.textContent);
    expect(pauseButtons).toEqual(['Resume', 'Pause']);
    fireEvent.click(screen.getAllByRole('button', { name: 'Pause' })[0]);
    await act(settle);
    await r.refresh();
    expect(statusLines()[1]).toBe('Switch: paused');
    expect(document.querySelectorAll('.match-meter')).toHaveLength(0);
    const stored = (await r.disk.get(inputsKey(user))) as Input[];
    expect(stored.map((i) => i.auto?.paused ?? null)).toEqual([true, true, null, false]);
    fireEvent.click(screen.getAllByRole('button', { name: 'Resume' })[1]);
    await act(settle);
    expect(((await r.disk.get(inputsKey(user))) as Input[])[1].auto?.paused).toBe(false);

    // Switched off, the blocks go and so does the refresh.
    await switchAuto();
    expect(statusLines()).toEqual([]);
    expect(r.t.pending(statusRefreshMs)).toBe(0);
    await switchAuto();
    expect(r.t.pending(statusRefreshMs)).toBe(1);
    cleanup();
    expect(r.t.pending(statusRefreshMs)).toBe(0);
  });

  it('takes "Undo last auto count" away once the minute to undo it has run out', async () => {
    const r = (rig = await autoCountingRig({ inputs: [consoleOf(regionWatch())] }));
    showCounter(r);
    await act(settle);
    await switchAuto();
    await r.tick();
    await r.meet(encounter(colours.red));
    expect(countLabel()).toBe('Count 1. 1 so far.');
    await r.wait(50_000);
    expect(screen.queryByText('Undo last auto count')).not.toBeNull();
    await r.wait(10_000);
    expect(screen.queryByText('Undo last auto count')).toBeNull();
    expect(countLabel()).toBe('Count 1. 1 so far.');
  });

  it('offers "Undo last auto count" only for this hunt’s own count, and takes back only that', async () => {
    const r = (rig = await autoCountingRig({
      hunts: [{ id: huntA }, { id: huntB }],
      inputs: [consoleOf(regionWatch()), consoleOf(regionWatch(), { id: 'c2', name: 'Other', huntId: huntB })],
    }));
    showCounter(r);
    await act(settle);
    await switchAuto();
    await r.tick('c1');
    await r.tick('c2');
    const savedCounts = async () => {
      await r.wait(1200);
      await act(settle);
      return [huntA, huntB].map((id) => r.site.hunts.find((h) => h.id === id)!.count);
    };

    // The other hunt's console counts: nothing here to take back.
    await r.meet(encounter(colours.red), 'c2');
    expect(screen.queryByText('Undo last auto count')).toBeNull();
    // This hunt's count, then the other hunt's again: the undo here is still this hunt's.
    await r.meet(encounter(colours.red), 'c1');
    await r.meet(encounter(colours.red), 'c2');
    expect(await savedCounts()).toEqual([1, 2]);
    await click('Undo last auto count');
    expect(screen.queryByText('Undo last auto count')).toBeNull();
    expect(countLabel()).toBe('Count 1. 0 so far.');
    expect(await savedCounts()).toEqual([0, 2]);
  });

  it('draws nothing again while nothing it shows changes, nor while the window is hidden, and catches up when it shows', async () => {
    const r = (rig = await autoCountingRig({ inputs: [consoleOf(regionWatch())] }));
    const onRender = vi.fn();
    showCounter(r, onRender);
    await act(settle);
    await switchAuto();
    r.show(overworld);
    await r.tick();
    await r.refresh();
    expect(statusLines()).toEqual(['Switch: watching · ✦ learning 0 of 5']);
    const drawn = onRender.mock.calls.length;
    await r.tick();
    await r.refresh();
    await r.refresh();
    expect(onRender).toHaveBeenCalledTimes(drawn);

    setPageShown(false);
    const hidden = onRender.mock.calls.length;
    expect(r.t.pending(statusRefreshMs)).toBe(0); // no status refresh
    await r.meet(encounter(colours.red)); // counted meanwhile
    r.show(encounter(colours.blue));
    await r.tick(); // and another
    expect(onRender).toHaveBeenCalledTimes(hidden);
    expect(countLabel()).toBe('Count 1. 0 so far.');

    setPageShown(true);
    await act(settle);
    expect(countLabel()).toBe('Count 1. 2 so far.');
    expect(statusLines()).toEqual(['Switch: matching · ✦ learning 1 of 5']);
    expect(r.t.pending(statusRefreshMs)).toBe(1);
  });

  const eight = Array.from({ length: 8 }, (_, i) =>
    consoleOf(null, { id: `c${i}`, name: `Console ${i + 1}`, huntId: huntB }),
  );
  it.each([
    ['eight consoles on other hunts', eight, 'Remove a console under Settings → Consoles and hunts first.', null, 8],
    [
      'a console of this hunt without a watch',
      [eight[0], consoleOf(null, { id: 'free0001', name: 'Handheld' })],
      null,
      'free0001',
      2,
    ],
    ['no console yet', [], null, 'new', 1],
  ])('"Count automatically" with %s', async (_, inputs, message, opened, stored) => {
    const r = (rig = await autoCountingRig({ inputs }));
    const props = showCounter(r);
    await act(settle);
    expect(screen.getByText('Let the app count each encounter from OBS or a window.')).toBeTruthy();
    const saves = vi.spyOn(r.disk, 'set');
    await click('Count automatically');
    expect(saves.mock.calls.filter(([key]) => key === inputsKey(user))).toHaveLength(opened === 'new' ? 1 : 0);
    expect(document.querySelector('.screen-problem')?.textContent ?? null).toBe(message);
    const saved = (await r.disk.get(inputsKey(user))) as Input[];
    expect(saved).toHaveLength(stored);
    if (opened === null) {
      expect(props.onAuto).not.toHaveBeenCalled();
    } else if (opened === 'new') {
      expect(saved[0]).toMatchObject({ name: 'Console 1', huntId: huntA, hotkey: null, auto: null });
      expect(saved[0].id).toMatch(/^[0-9a-f]{8}$/);
      expect(props.onAuto).toHaveBeenCalledWith(saved[0].id);
    } else {
      expect(props.onAuto).toHaveBeenCalledWith(opened);
    }
  });
});
