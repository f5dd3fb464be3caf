import { describe, expect, it } from 'vitest';
import { memoryDisk } from '../base/settingsFile';
import { queueKey } from '../cloud/pendingChanges';
import { inputsKey } from '../model/consoles';
import type { WatchSettings } from '../model/watchSettings';
import { AppCore, audioReadyDelayMs } from './appCore';
import { appRig, huntIds, rigDeps, settle } from './testSupport';

const [A, B, C] = huntIds;
const U1 = 'user-1';
const U2 = 'user-2';

/** A rig with user-1 signed in, active hunts at count 3 (the first newest) and A current. */
async function withHunts(settings: Record<string, unknown> = {}, hunts = [A, B]) {
  const disk = memoryDisk();
  await disk.set('settings', { currentHuntId: A, ...settings });
  const r = await appRig({ disk });
  hunts.forEach((id, i) => r.site.addHunt(U1, id, { count: 3 }, 1000 - i));
  await r.signIn(U1);
  return r;
}

describe('start and the signed-in user', () => {
  it('sends an empty tray and keep-on-top off at start, then mirrors the hunts', async () => {
    const r = await appRig();
    expect(r.shell.trays[0]).toEqual({ title: '', hunts: [], current: null, timerRunning: false, autoOn: false });
    expect(r.shell.onTop).toEqual([false]);
    r.site.addHunt(U1, A, { count: 12345 }, 2);
    r.site.addHunt(U1, B, {}, 1);
    await r.signIn(U1);
    expect(r.shell.lastTray()).toEqual({
      title: '',
      hunts: [
        { id: A, name: 'Form 25' },
        { id: B, name: 'Form 25' },
      ],
      current: null,
      timerRunning: false,
      autoOn: false,
    });
    r.shell.emit('tray-action', `select:${A}`);
    await r.advance(0);
    expect(r.shell.lastTray()).toMatchObject({ title: '12,345', current: A });
    const sent = r.shell.trays.length;
    r.shell.emit('tray-action', 'open');
    r.shell.emit('tray-action', 'auto');
    expect(r.shell.trays.length).toBe(sent + 1);
    expect(r.shell.lastTray()!.autoOn).toBe(true);
  });

  it('shows a different user none of the last user’s hunts, ended hunts, tallies or consoles', async () => {
    const r = await withHunts();
    r.site.addHunt(U1, C, { status: 'ended' });
    r.site.tallies.push({ hunt_id: A, form_id: 10, count: 4 });
    await r.disk.set(inputsKey(U1), [{ id: 'c1', name: 'Switch', huntId: A, hotkey: null }]);
    await r.signIn(null);
    await r.signIn(U1);
    expect(r.core.state().ended.map((h) => h.id)).toEqual([C]);
    expect(r.core.state().tallies.get(A)).toHaveLength(1);
    expect(r.core.state().inputs.map((i) => i.id)).toEqual(['c1']);

    r.site.fault('list-hunts', 'fail');
    await r.signIn(U2);
    const s = r.core.state();
    expect([s.hunts, s.ended, s.inputs, [...s.tallies.keys()]]).toEqual([[], [], [], []]);
    expect(r.core.current()).toBeNull();
  });

  it('drops a poll answer that a saved total overtook', async () => {
    const r = await withHunts();
    r.site.fault('list-hunts', 'hang');
    await r.advance(2000); // the poll's read is now held with the count at 3
    r.shell.emit('tray-action', 'up');
    await r.advance(1200);
    expect(r.site.hunts[0].count).toBe(4);
    expect(r.shown(A)).toBe(4);
    r.site.fault('list-hunts', null);
    r.site.releaseHanging();
    await r.advance(0);
    expect(r.shown(A)).toBe(4);
  });

  it('changes nothing when a reload finds the hunts and tallies as they were, so no screen is drawn again', async () => {
    const r = await withHunts();
    r.site.tallies.push({ hunt_id: A, form_id: 19, count: 2 });
    await r.core.reload();
    const before = r.core.getSnapshot();
    let changes = 0;
    r.core.subscribe(() => changes++);
    await r.core.reload();
    expect(changes).toBe(0);
    expect(r.core.getSnapshot()).toBe(before);
    r.site.tallies[0].count = 3;
    await r.core.reload();
    expect(changes).toBe(1);
    expect(r.core.getSnapshot().hunts).toBe(before.hunts);
    expect(r.core.getSnapshot().tallies.get(A)?.[0].count).toBe(3);
  });

  it('listens once to the shell when started again in the same turn it was stopped', async () => {
    const r = await rigDeps({ session: U1, settings: { currentHuntId: A } });
    r.site.addHunt(U1, A, { count: 3 });
    const core = new AppCore(r.deps);
    core.start();
    core.stop();
    core.start();
    await settle();
    r.shell.emit('tray-action', 'up');
    r.shell.emit('tray-action', 'timer');
    expect(core.queue()!.queue.get(A)).toEqual({ count: 1, seconds: 0 });
    expect(core.state().timer?.huntId).toBe(A);
  });

  it('keeps the window on top as the settings say, and saves the settings whole', async () => {
    const r = await withHunts({ onTop: true });
    expect(r.shell.onTop).toEqual([false, true]);
    r.core.updateSettings({ onTop: false });
    expect(r.shell.onTop).toEqual([false, true, false]);
    await r.advance(0);
    expect(await r.disk.get('settings')).toMatchObject({ onTop: false, currentHuntId: A });
  });
});

describe('counting', () => {
  it('counts the current hunt by its step, never below zero, from the tray and the hotkeys', async () => {
    const r = await withHunts({ countBy: { [A]: 5 }, sound: true });
    const ups: string[] = [];
    r.core.counting.onCountUp((id) => ups.push(id));
    r.shell.press('Alt+Minus'); // 3 - 5: takes 3
    expect(r.shown(A)).toBe(0);
    r.shell.emit('tray-action', 'down'); // at 0: nothing at all
    expect(r.queue().queue.get(A)).toEqual({ count: -3, seconds: 0 });
    expect(r.sounds.clicks).toBe(1);
    r.shell.press('Alt+Equal');
    r.shell.emit('tray-action', 'up');
    expect(r.shown(A)).toBe(10);
    expect(ups).toEqual([A, A]);
    await r.advance(1200);
    expect(r.site.log.filter((l) => l.action === 'bump-hunt').map((l) => l.body)).toEqual([{ hunt_id: A, delta: 7 }]);
    expect(r.core.state().hunts[0].count).toBe(10);
    expect(r.shell.lastTray()!.title).toBe('10');
  });

  it('counts consoles up by their hunt’s step; a console without an active hunt counts nothing', async () => {
    const r = await withHunts({ countBy: { [B]: 3 }, sound: true });
    r.core.updateInputs([
      { id: 'c1', name: 'Switch', huntId: B, hotkey: 'Control+Digit1', auto: null },
      { id: 'c2', name: 'Old', huntId: C, hotkey: null, auto: null },
      { id: 'c3', name: 'None', huntId: null, hotkey: null, auto: null },
    ]);
    await r.advance(0);
    const ups: string[] = [];
    r.core.counting.onCountUp((id) => ups.push(id));
    r.shell.press('Control+Digit1');
    expect(r.auto.press!('c1')).toEqual({ huntId: B, step: 3 });
    expect(r.core.counting.pressInput('c2')).toBeNull();
    expect(r.core.counting.pressInput('c3')).toBeNull();
    // Shown once saved.
    await r.advance(0);
    expect(r.shown(B)).toBe(9);
    expect(r.core.state().sessionCounts).toEqual({ c1: 6 });
    expect(ups).toEqual([B]); // the auto count reaches no listener
    expect(r.sounds.clicks).toBe(2); // but clicks like a hand count
    // With consoles on active hunts the tray shows their counts.
    expect(r.shell.lastTray()!.title).toBe('9');
    // An auto count decided for the console's earlier hunt goes to that hunt while it is active.
    expect(r.auto.press!('c1', A)).toEqual({ huntId: A, step: 1 });
    expect(r.auto.press!('c1', C)).toBeNull();
    expect(r.queue().queue.get(A)).toEqual({ count: 1, seconds: 0 });
  });

  it('moves tallies by one; automatic tally counts are silent and go to the console', async () => {
    const r = await withHunts({ countBy: { [A]: 5 }, sound: true });
    r.site.tallies.push({ hunt_id: A, form_id: 10, count: 0 });
    await r.core.reload();
    r.core.updateInputs([{ id: 'c1', name: 'PC', huntId: A, hotkey: null, auto: null }]);
    const c = r.core.counting;
    expect(c.countTally(A, 10, -1)).toBe(false);
    expect(c.countTally(A, 11, 1)).toBe(false);
    expect(c.countTally(A, 10, 1)).toBe(true);
    expect(r.sounds.clicks).toBe(1);
    expect(r.auto.tally!('c1', 10)).toEqual({ huntId: A, formId: 10 });
    expect(r.sounds.clicks).toBe(1);
    expect(r.core.state().sessionCounts).toEqual({ c1: 1 });
    expect(r.queue().queue.get(A)?.tallies).toEqual({ '10': 2 });
    await r.advance(1200);
    expect(r.core.state().tallies.get(A)![0].count).toBe(2);

    // Undoing an automatic hunt count of 3 at a shown count of 2 takes 2.
    r.auto.lastUndo = { inputId: 'c1', huntId: A, step: 3, formId: null };
    r.core.updateSettings({ countBy: {} });
    r.shell.press('Alt+Minus');
    r.core.counting.undoAuto(A);
    expect(r.shown(A)).toBe(0);
    expect(r.core.state().sessionCounts).toEqual({ c1: -1 });
  });
});

describe('the audio context', () => {
  it('is made once, a second after consoles that may watch are known, so switching auto counting on does not hold the page up', async () => {
    const r = await withHunts();
    r.core.updateInputs([{ id: 'c1', name: 'PC', huntId: A, hotkey: null, auto: null }]);
    await r.advance(5000);
    expect(r.sounds.readied).toBe(0);
    const watch: WatchSettings = {
      kind: 'screen',
      source: 'window:7',
      label: 'Game — Route 1',
      regions: [],
      shiny: null,
      text: { phrase: { id: 'frlg-wild', kind: 'wild', template: 'Wild {pokemon} appeared!' }, autoTrack: false },
      threshold: 0.1,
      cooldownMs: 3000,
      paused: false,
    };
    r.core.updateInputs([{ id: 'c1', name: 'PC', huntId: A, hotkey: null, auto: watch }]);
    await r.advance(audioReadyDelayMs - 1);
    expect(r.sounds.readied).toBe(0);
    await r.advance(1);
    expect(r.sounds.readied).toBe(1);
    r.core.updateInputs([{ id: 'c2', name: 'PC 2', huntId: B, hotkey: null, auto: { ...watch, source: 'window:8' } }]);
    r.shell.emit('tray-action', 'auto');
    await r.advance(5000);
    expect([r.sounds.readied, r.sounds.prepared]).toEqual([1, 1]);
  });
});

describe('the hunt timer', () => {
  it('ticks on the shared clock, queues each minute at once and the rest when paused', async () => {
    const r = await withHunts();
    r.shell.emit('tray-action', 'timer');
    expect(r.shell.lastTray()!.timerRunning).toBe(true);
    await r.advance(61_500);
    expect(r.queue().queue.get(A)).toBeUndefined(); // 60 s went out 1.2 s after they were queued
    expect(r.site.log.filter((l) => l.action === 'add-hunt-time').map((l) => l.body)).toEqual([
      { hunt_id: A, seconds: 60 },
    ]);
    await r.advance(9_000);
    r.shell.emit('screen-locked');
    expect(r.core.state().timer).toBeNull();
    expect(r.queue().queue.get(A)?.seconds).toBe(10);
    await r.advance(5_000);
    expect(r.core.state().timer).toBeNull(); // unlocking starts nothing
    expect(r.core.state().hunts[0].timeSpent).toBe(70);
  });

  it('is paused by choosing another hunt, and left running by starting or resuming one', async () => {
    const r = await withHunts();
    r.site.addHunt(U1, C, { status: 'ended' });
    await r.core.reload();
    r.core.counting.toggleTimer();
    expect(await r.ops.resumeHunt(C)).toBeNull();
    expect(r.core.current()?.id).toBe(C);
    expect(r.core.state().timer?.huntId).toBe(A);
    r.core.select(B);
    expect(r.core.state().timer).toBeNull();
    expect(r.queue().queue.get(A)).toBeUndefined(); // under a second timed: nothing to keep
  });

  it('stops without saving when its hunt was ended on another device', async () => {
    const r = await withHunts();
    r.shell.emit('tray-action', 'timer');
    r.shell.emit('tray-action', 'up');
    r.site.hunts.find((h) => h.id === A)!.status = 'ended';
    await r.advance(5_000);
    expect(r.core.state().timer).toBeNull();
    expect(r.core.state().notice).toBe('This hunt was found or ended on another device.');
    expect(r.core.state().hunts.map((h) => h.id)).toEqual([B]);
    expect(r.queue().queue.size).toBe(0);
    expect(r.site.actions()).not.toContain('add-hunt-time');
  });
});

describe('global hotkeys', () => {
  it('registers the actions and the consoles, reports clashes, and lets go while paused and signed out', async () => {
    const r = await appRig({ session: U1 });
    expect([...r.shell.shortcuts.keys()]).toEqual([
      'Alt+Equal',
      'Alt+Minus',
      'Alt+KeyT',
      'Alt+BracketRight',
      'Alt+KeyA',
    ]);
    r.shell.taken.add('Control+Digit2');
    r.core.updateSettings({ hotkeys: { ...r.core.state().settings!.hotkeys, down: null } });
    r.core.updateInputs([
      { id: 'c1', name: 'Switch', huntId: null, hotkey: 'Control+Digit1', auto: null },
      { id: 'c2', name: 'DS', huntId: null, hotkey: 'Control+Digit2', auto: null },
    ]);
    await r.advance(0);
    expect([...r.shell.shortcuts.keys()]).toEqual([
      'Alt+Equal',
      'Alt+KeyT',
      'Alt+BracketRight',
      'Alt+KeyA',
      'Control+Digit1',
    ]);
    expect(r.core.state().hotkeyProblems).toEqual({
      'input:c2': 'Another app is using this shortcut. Choose another.',
    });

    r.core.pauseHotkeys(true);
    await r.advance(0);
    expect(r.shell.shortcuts.size).toBe(0);
    expect(r.core.state().hotkeyProblems).toEqual({
      'input:c2': 'Another app is using this shortcut. Choose another.',
    });
    r.core.pauseHotkeys(false);
    await r.advance(0);
    expect(r.shell.shortcuts.size).toBe(5);

    await r.signIn(null);
    expect(r.shell.shortcuts.size).toBe(0);
  });

  it('moves to the next hunt, wrapping, and flushes the queue on the way', async () => {
    const r = await withHunts({}, [A, B, C]);
    r.shell.press('Alt+Equal');
    r.shell.press('Alt+BracketRight');
    expect(r.core.current()?.id).toBe(B);
    await r.advance(0);
    expect(r.site.actions()).toContain('bump-hunt');
    r.core.next();
    r.core.next();
    expect(r.core.current()?.id).toBe(A);
    r.core.select(C.replace('3', '9'));
    expect(r.core.current()).toBeNull();
  });
});

describe('quitting', () => {
  it('drains the queue and exits with code 0, from the tray and from a quit request', async () => {
    const r = await withHunts();
    r.shell.emit('tray-action', 'timer');
    await r.advance(3_000);
    r.shell.emit('tray-action', 'up');
    r.shell.emit('tray-action', 'quit');
    await r.advance(0);
    expect(r.shell.exits).toEqual([0]);
    expect(r.site.hunts[0]).toMatchObject({ count: 4, time_spent: 3 });

    r.shell.emit('quit-requested');
    await r.advance(0);
    expect(r.shell.exits).toEqual([0, 0]);
  });

  it('exits after 8 s while a delivery hangs, and at once when the website refuses, keeping the deltas', async () => {
    const r = await withHunts();
    r.site.fault('bump-hunt', 'hang');
    r.shell.emit('tray-action', 'up');
    r.shell.emit('quit-requested');
    await r.advance(7_900);
    expect(r.shell.exits).toEqual([]);
    await r.advance(100);
    expect(r.shell.exits).toEqual([0]);
    // The step on its way stays with its key, to go again as it was at the next start.
    const onItsWay = { [A]: { count: 1, seconds: 0, sending: { count: { key: expect.any(String), n: 1 } } } };
    expect(await r.disk.get(queueKey(U1))).toEqual(onItsWay);
    r.site.releaseHanging();

    const refused = await withHunts();
    refused.site.fault('bump-hunt', 'fail');
    refused.shell.emit('tray-action', 'up');
    refused.shell.emit('tray-action', 'quit');
    await refused.advance(0);
    expect(refused.shell.exits).toEqual([0]);
    expect(await refused.disk.get(queueKey(U1))).toEqual(onItsWay);
  });
});

describe('shiny alerts', () => {
  it('queues one alert per console, chimes three times, calls the user and answers the first', async () => {
    const r = await withHunts();
    const alert = (inputId: string, huntId: string) =>
      r.auto.alert!({ inputId, huntId, formId: null, distance: 0.4, at: 1 });
    alert('c1', A);
    alert('c2', B);
    alert('c1', A);
    expect(r.core.state().shinyAlerts.map((a) => a.inputId)).toEqual(['c2', 'c1']);
    await r.advance(3_000);
    expect(r.sounds.chimes).toBe(9);
    const calls = r.shell.calls;
    expect(
      ['show', 'set_focus', 'notify Velmora: This one looks different. Shiny?'].map(
        (c) => calls.filter((x) => x === c).length,
      ),
    ).toEqual([3, 3, 3]);
    r.core.answerShinyAlert(true);
    expect(r.auto.answers).toEqual([['c2', true]]);
    expect(r.core.current()?.id).toBe(B);
    r.core.answerShinyAlert(false);
    expect(r.auto.answers).toEqual([
      ['c2', true],
      ['c1', false],
    ]);
    expect(r.core.current()?.id).toBe(B);
    expect(r.core.state().shinyAlerts).toEqual([]);
  });

  it('stops the chimes still to come when the user signs out', async () => {
    const r = await withHunts();
    r.auto.alert!({ inputId: 'c1', huntId: A, formId: null, distance: 0.4, at: 1 });
    await r.advance(100);
    expect(r.sounds.chimes).toBe(1);
    await r.signIn(null);
    await r.advance(3_000);
    expect(r.sounds.chimes).toBe(1);
    expect(r.core.state().shinyAlerts).toEqual([]);
  });
});

describe('deep links', () => {
  it('handles each link once, ignores callback links without a code, and lets a failed connect be retried', async () => {
    const r = await appRig();
    const callback = 'velmora://auth/callback?code=123456';
    r.shell.newLinks([callback, 'velmora://auth/callback', 'https://example.com']);
    r.shell.newLinks([callback]);
    await r.advance(0);
    expect(r.linkResults).toEqual([`link ${callback}`]);

    await r.core.links.signInWithBrowser();
    await r.advance(0);
    expect(r.shell.calls).toContain('open http://site.test/desktop/connect');
    expect(r.core.state().waitingForBrowser).toBe(true);
    r.shell.newLinks(['velmora://auth/connect?code=x&state=bad']);
    await r.advance(0);
    expect(r.core.state()).toMatchObject({
      waitingForBrowser: false,
      notice: expect.stringContaining("didn't come from this app"),
    });
    r.shell.newLinks(['velmora://auth/connect?code=x&state=good']);
    await r.advance(0);
    expect(r.linkResults.at(-1)).toBe('connect velmora://auth/connect?code=x&state=good good');
    expect(r.core.state().notice).toBeNull();
    expect(r.shell.calls.filter((c) => c === 'set_focus')).toHaveLength(2);
  });

  it('handles a link the app was started with once, even when the event brings it again', async () => {
    const link = 'velmora://auth/callback?code=999999';
    const r = await appRig();
    r.shell.startLinks([link]);
    r.core.stop();
    r.core.start();
    r.shell.newLinks([link]);
    await r.advance(0);
    expect(r.linkResults).toEqual([`link ${link}`]);
  });
});
