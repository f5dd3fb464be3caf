// Counting when the site or the keychain does not answer at start: the hunts saved on this
// computer stand in, presses that come before anything can be counted wait for it, and the
// screens say what is going on.
import { describe, expect, it } from 'vitest';
import { endedAtKey, memoryDisk, type Disk } from '../base/settingsFile';
import { slowAfterMs } from '../cloud/reachability';
import { coreTexts, keyringGraceMs } from './appCore';
import { appStateOf } from './appState';
import { huntsKey, lastUserKey } from './huntCache';
import { HuntOperations } from './huntOperations';
import { timerKey, unsavedAtQuit } from './countingPaths';
import { appRig, firstRun, huntIds, sessionFor } from './testSupport';

const [A, B] = huntIds;
const U1 = 'user-1';
const U2 = 'user-2';

const view = (r: Awaited<ReturnType<typeof appRig>>) => appStateOf(r.core, new HuntOperations(r.core), r.core.state())!;

describe('a start without the site', () => {
  it('shows the hunts saved for the user, counts every press on them, and delivers once the site answers', async () => {
    const disk = memoryDisk();
    await firstRun(disk);
    expect(await disk.get(huntsKey(U1))).toBeTruthy();

    const r = await appRig({
      disk,
      session: U1,
      prepare: (site) => {
        site.fault('list-hunts', 'fail');
        site.fault('bump-hunt', 'fail');
      },
    });
    expect(r.core.state().huntsFrom).toBe('computer');
    expect(r.core.current()?.id).toBe(A);
    expect(r.shell.lastTray()).toMatchObject({ title: '3', current: A });

    for (let i = 0; i < 5; i++) r.shell.emit('tray-action', 'up');
    for (let i = 0; i < 5; i++) r.shell.press('Alt+Equal');
    await r.advance(40_000);
    expect(r.shown(A)).toBe(13);
    expect(r.shell.lastTray()!.title).toBe('13');
    expect(view(r)).toMatchObject({ offline: true, slow: false, huntsFromComputer: true });
    expect(r.queue().retryDelay).toBeGreaterThanOrEqual(16_000);

    // The site comes back with the hunt as it was: the next read of the list brings the
    // delivery forward.
    r.site.addHunt(U1, A, { count: 3 }, 2);
    r.site.fault('list-hunts', null);
    r.site.fault('bump-hunt', null);
    await r.advance(3_000);
    expect(r.site.hunts[0].count).toBe(13);
    expect(view(r)).toMatchObject({ offline: false, huntsFromComputer: false });
  });

  it('keeps the list in the settings file when it changes, not at every poll', async () => {
    const base = memoryDisk();
    const written: string[] = [];
    const disk: Disk = {
      get: base.get,
      set: async (key, value) => {
        written.push(key);
        await base.set(key, value);
      },
    };
    await firstRun(disk);
    const r = await appRig({ disk, session: U1, prepare: (site) => site.addHunt(U1, A, { count: 3 }) });
    await r.advance(0);
    written.length = 0;
    await r.advance(20_000);
    expect(written).toEqual([]);
    r.site.hunts[0].count = 9;
    await r.advance(2_500);
    expect(written).toEqual([huntsKey(U1)]);
  });

  it('says the site is slow while a request waits, rather than offline', async () => {
    const disk = memoryDisk();
    await firstRun(disk);
    const r = await appRig({ disk, session: U1, prepare: (site) => site.fault('list-hunts', 'hang') });
    await r.advance(slowAfterMs - 100);
    expect(view(r)).toMatchObject({ slow: false, offline: false });
    await r.advance(200);
    expect(view(r)).toMatchObject({ slow: true, offline: false, huntsFromComputer: true });
    r.site.fault('list-hunts', null);
    r.site.releaseHanging();
    await r.advance(0);
    expect(view(r)).toMatchObject({ slow: false, huntsFromComputer: false });
  });

  it('holds presses that come before the user and the hunts are known, and counts them once they are', async () => {
    const disk = memoryDisk();
    await disk.set('settings', { currentHuntId: A });
    let open = () => {};
    const r = await appRig({
      disk,
      session: U1,
      bootGate: new Promise<void>((resolve) => (open = resolve)),
      prepare: (site) => site.addHunt(U1, A, { count: 3 }),
    });
    r.shell.emit('tray-action', 'up');
    r.shell.emit('tray-action', 'up');
    open();
    await r.advance(0);
    expect(r.shown(A)).toBe(5);
  });

  it('drops presses that came before a sign-out', async () => {
    const r = await appRig({ session: null });
    r.shell.emit('tray-action', 'up');
    await r.signIn(U1);
    expect(r.queue().queue.size).toBe(0);
  });
});

describe('a keyring that does not answer at start', () => {
  it('counts on the hunts of the user last signed in here, and goes on without a break once it opens', async () => {
    const disk = memoryDisk();
    await firstRun(disk);
    expect(await disk.get(lastUserKey)).toBe(U1);

    const r = await appRig({ disk, session: U1, keychainSilent: true });
    await r.advance(keyringGraceMs);
    expect(r.core.state()).toMatchObject({ session: undefined, provisionalUser: U1, keyringWaiting: true });
    expect(r.core.state().notice).toBe(coreTexts.keyringWaiting);
    expect(r.core.current()?.id).toBe(A);
    r.shell.press('Alt+Equal');
    r.shell.emit('tray-action', 'up');
    await r.advance(5_000);
    expect(r.shown(A)).toBe(5);
    expect(r.site.actions()).not.toContain('list-hunts');

    r.site.addHunt(U1, A, { count: 3 });
    r.announce(sessionFor(U1));
    await r.advance(0);
    expect(r.core.state()).toMatchObject({ provisionalUser: null, keyringWaiting: false, notice: null });
    expect(r.site.hunts[0].count).toBe(5);
    expect(r.shown(A)).toBe(5);
  });

  it('shows nothing of that user once the keyring names another', async () => {
    const disk = memoryDisk();
    await firstRun(disk);
    const r = await appRig({ disk, keychainSilent: true });
    r.keyring(coreTexts.keyringWaiting);
    await r.advance(0);
    expect(r.core.state().hunts.map((h) => h.id)).toEqual([A, B]);
    await r.signIn(U2);
    expect(r.core.state().hunts).toEqual([]);
    expect(await disk.get(lastUserKey)).toBe(U2);
  });
});

describe('a disk that cannot be written', () => {
  async function onFillingDisk() {
    const base = memoryDisk();
    const fill = { full: false, hang: false };
    const disk: Disk = {
      get: base.get,
      set: async (key, value) => {
        if (fill.hang) await new Promise(() => {});
        if (fill.full) throw 'No space left on device';
        await base.set(key, value);
      },
    };
    await firstRun(disk);
    const r = await appRig({ disk, session: U1, prepare: (site) => site.addHunt(U1, A, { count: 3 }) });
    return { r, fill };
  }

  it("says so while counts can't be saved, whether they still reach the account, and when they are saved again", async () => {
    const { r, fill } = await onFillingDisk();
    fill.full = true;
    r.shell.emit('tray-action', 'up');
    await r.advance(1_000);
    expect(r.core.state().notice).toBe(coreTexts.diskFull);
    expect(r.site.actions()).not.toContain('bump-hunt');
    await r.advance(2_000);
    expect(r.site.hunts[0].count).toBe(4);
    // The site goes too: what is counted now is kept only in memory.
    r.site.fault('bump-hunt', 'fail');
    r.shell.emit('tray-action', 'up');
    await r.advance(2_000);
    expect(r.core.state().notice).toBe(coreTexts.diskFullOffline);
    r.site.fault('bump-hunt', null);
    await r.advance(3_000);
    expect(r.core.state().notice).toBe(coreTexts.diskFull);
    fill.full = false;
    await r.advance(10_000);
    expect(r.core.state().notice).toBe(coreTexts.diskSaved);
    expect(r.site.hunts[0].count).toBe(5);
  });

  it.each([
    ['every count sent', null, unsavedAtQuit.sent],
    ['the site down as well', 'fail', unsavedAtQuit.lost],
    ['a disk that hangs, so nothing could be sent either', 'hang', unsavedAtQuit.lost],
  ] as const)(
    'quits after its wait with a notification that says where the counts went: %s',
    async (_, fault, text) => {
      const { r, fill } = await onFillingDisk();
      if (fault === 'hang') fill.hang = true;
      else fill.full = true;
      if (fault === 'fail') r.site.fault('bump-hunt', fault);
      r.shell.emit('tray-action', 'up');
      await r.advance(1_000);
      r.shell.emit('tray-action', 'quit');
      await r.advance(7_000);
      expect(r.shell.exits).toEqual([]);
      await r.advance(3_000);
      expect(r.shell.calls.filter((c) => c.startsWith('notify'))).toEqual([`notify Velmora: ${text}`]);
      expect(r.shell.exits).toEqual([0]);
    },
  );
});

describe('a process that ends without its quit', () => {
  it.each([
    ['by its own way (the X display went), which stamps when it ended', true, 75],
    ['by a kill, which leaves no word of when', false, 60],
  ])(
    'keeps the running timer as it last changed, and the next start queues what it timed %s',
    async (_, stamped, total) => {
      const disk = memoryDisk();
      await firstRun(disk);
      const r = await appRig({ disk, session: U1, prepare: (site) => site.addHunt(U1, A, { count: 3 }) });
      const started = r.t.now();
      r.shell.emit('tray-action', 'timer');
      await r.advance(75_000);
      expect(r.site.hunts[0].time_spent).toBe(60);
      // Stored when it handed its minute to the queue, not as it ticked since.
      expect(await disk.get(timerKey(U1))).toEqual({ huntId: A, since: started + 60_000 });
      // The page goes: nothing is paused or queued; the shell's way out says when it ended.
      r.core.stop();
      if (stamped) await disk.set(endedAtKey, r.t.now());

      const again = await appRig({
        disk,
        session: U1,
        prepare: (site) => site.addHunt(U1, A, { count: 3, time_spent: 60 }),
      });
      await again.advance(2_000);
      expect(again.site.hunts[0].time_spent).toBe(total);
      expect(await disk.get(timerKey(U1))).toBeNull();
      expect(again.core.state().timer).toBeNull();
    },
  );
});
