import { describe, expect, it } from 'vitest';
import { memoryDisk } from '../base/settingsFile';
import { operationTexts } from './huntOperations';
import { appRig, huntIds, type RigOptions } from './testSupport';

const [A, B, C] = huntIds;
const U1 = 'user-1';
const noDetails = { nickname: null, ball: null, gender: null, caughtOn: null };

async function withHunts(options: RigOptions = {}) {
  const disk = memoryDisk();
  await disk.set('settings', { currentHuntId: A });
  const r = await appRig({ ...options, disk });
  r.site.addHunt(U1, A, { count: 3 }, 2);
  r.site.addHunt(U1, B, { count: 5 }, 1);
  await r.signIn(U1);
  return r;
}

const sent = (r: Awaited<ReturnType<typeof withHunts>>, actions: string[]) =>
  r.site.log.filter((l) => actions.includes(l.action)).map((l) => l.action);

describe('hunt operations', () => {
  it('marks a hunt found after pausing its timer and delivering its counts', async () => {
    const r = await withHunts();
    r.core.counting.toggleTimer();
    await r.advance(4_000);
    r.shell.emit('tray-action', 'up');
    expect(await r.ops.found()).toBeNull();
    expect(sent(r, ['bump-hunt', 'add-hunt-time', 'mark-found'])).toEqual(['bump-hunt', 'add-hunt-time', 'mark-found']);
    const stored = r.site.hunts.find((h) => h.id === A)!;
    expect(stored).toMatchObject({ status: 'found', count: 4, time_spent: 4 });
    expect(stored.caught_on).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    expect(r.core.state().timer).toBeNull();
    expect(r.core.current()).toBeNull();
    expect(r.core.state().hunts.map((h) => h.id)).toEqual([B]);
  });

  it('refuses what depends on the saved count while a change cannot be delivered, and leaves the hunt', async () => {
    const r = await withHunts();
    r.site.fault('bump-hunt', 'fail');
    r.shell.emit('tray-action', 'up');
    const settled = [
      () => r.ops.found(),
      () => r.ops.setCount(10),
      () => r.ops.endHunt(),
      () => r.ops.deleteHunt(),
      () => r.ops.logPhase(10, noDetails),
    ];
    for (const operation of settled) expect(await operation()).toBe(operationTexts.notSettled);
    expect(sent(r, ['mark-found', 'set-hunt-count', 'set-status', 'delete-hunt', 'log-phase'])).toEqual([]);
    expect(r.core.current()?.id).toBe(A);
    // These do not depend on the saved count.
    expect(await r.ops.editHunt(A, 'Masuda', 683, null)).toBeNull();
    expect(await r.ops.saveDetails(A, noDetails)).toBeNull();
    expect(r.site.hunts.find((h) => h.id === A)).toMatchObject({ status: 'active', count: 3 });
  });

  it('checks what the user typed before anything is sent', async () => {
    const r = await withHunts();
    for (const n of [2.5, -1, 10_000_001, Number.NaN])
      expect(await r.ops.setCount(n)).toBe('Enter a whole number of encounters.');
    expect(await r.ops.setCount(10_000_000)).toBeNull();
    expect(await r.ops.setCount(0)).toBeNull();
    expect(r.core.current()!.count).toBe(0);

    const edits: [string, number, string | null, string | null][] = [
      ['   ', 4096, null, 'Give the method a name.'],
      ['x'.repeat(81), 4096, null, 'Give the method a name.'],
      ['Masuda', 0.5, null, 'Enter odds as "1 in" a number.'],
      ['Masuda', 100_001, null, 'Enter odds as "1 in" a number.'],
      ['Masuda', 683, '😀'.repeat(501), 'That note is too long.'],
      ['  Masuda ', 683.5, '😀'.repeat(500), null],
    ];
    for (const [name, odds, note, problem] of edits) expect(await r.ops.editHunt(A, name, odds, note)).toBe(problem);
    expect(sent(r, ['set-hunt-count', 'edit-hunt'])).toEqual(['set-hunt-count', 'set-hunt-count', 'edit-hunt']);
    expect(r.site.log.find((l) => l.action === 'edit-hunt')!.body).toMatchObject({
      method_name: 'Masuda',
      odds: 683.5,
    });
    expect(r.core.state().hunts.find((h) => h.id === A)!.methodName).toBe('Masuda');
  });

  it('sends a catch date or a phase detail only when there is one', async () => {
    const r = await withHunts();
    expect(await r.ops.saveDetails(A, { nickname: 'Sparky', ball: 'net', gender: null, caughtOn: null })).toBeNull();
    expect(r.site.log.at(-1)!.body).toEqual({
      hunt_id: A,
      nickname: 'Sparky',
      ball: 'net',
      gender: null,
      updated_at: expect.any(String),
    });
    expect(await r.ops.logPhase(19, { nickname: null, ball: 'poke', gender: 'female', caughtOn: null })).toBeNull();
    expect(r.site.log.at(-1)!.body).toEqual({ hunt_id: A, form_id: 19, ball: 'poke', gender: 'female' });
    expect(await r.ops.saveDetails(C, noDetails)).toBe(
      "Couldn't save the details. Check your connection and try again.",
    );
  });

  it('starts, ends, resumes and deletes hunts, changing the state only once the website accepted', async () => {
    const r = await withHunts();
    const started = await r.ops.startHunt({
      formId: 25,
      gameId: 1,
      methodSlug: null,
      methodName: 'x'.repeat(79) + '😀',
      odds: 4096,
      carriedIn: 40,
    });
    expect(started).toBeNull();
    const id = 'c0000000-0000-4000-8000-00000000000c';
    expect(r.site.log.find((l) => l.action === 'create-hunt')!.body).toMatchObject({
      id,
      method_name: 'x'.repeat(79),
      count: 40,
      count_start: 40,
      count_known: true,
      status: 'active',
    });
    expect(r.core.current()?.id).toBe(id);

    expect(await r.ops.endHunt()).toBeNull();
    expect(r.core.current()).toBeNull();
    expect(r.core.state().ended.map((h) => h.id)).toEqual([id]);
    expect(await r.ops.resumeHunt(id)).toBeNull();
    expect(r.core.current()?.id).toBe(id);

    r.site.fault('delete-hunt', 'fail');
    expect(await r.ops.deleteHunt()).toBe("Couldn't delete the hunt. Check your connection and try again.");
    expect(r.core.current()?.id).toBe(id);
    r.site.fault('delete-hunt', null);
    expect(await r.ops.deleteHunt()).toBeNull();
    expect(r.core.current()).toBeNull();
    expect(r.core.state().hunts.map((h) => h.id)).toEqual([A, B]);

    r.site.fault('create-hunt', 'fail');
    expect(
      await r.ops.startHunt({ formId: 25, gameId: 1, methodSlug: null, methodName: 'x', odds: 1, carriedIn: 0 }),
    ).toBe("Couldn't start the hunt. Check your connection and try again.");
    expect(await r.ops.resumeHunt(C)).toBe("Couldn't change the hunt. Check your connection and try again.");
  });

  it('signs out after delivering, leaving no current hunt, consoles or hunts in the tray', async () => {
    const r = await withHunts();
    r.core.updateInputs([{ id: 'c1', name: 'Switch', huntId: A, hotkey: null, auto: null }]);
    r.core.counting.toggleTimer();
    await r.advance(2_000);
    r.shell.emit('tray-action', 'up');
    await r.ops.signOut();
    await r.advance(0);
    expect(r.site.hunts.find((h) => h.id === A)).toMatchObject({ count: 4, time_spent: 2 });
    const s = r.core.state();
    expect([s.session, s.timer, s.settings!.currentHuntId, s.inputs, s.hunts]).toEqual([null, null, null, [], []]);
    expect(r.shell.lastTray()).toMatchObject({ title: '', hunts: [], current: null, timerRunning: false });
    expect(await r.ops.loadPhases(A)).toEqual([]);
  });

  it('signed out all the same, shows why when the keychain could not forget the session', async () => {
    const r = await withHunts({ signOutProblem: 'the keyring did not answer' });
    await r.ops.signOut();
    expect([r.core.state().session, r.core.state().notice]).toEqual([null, 'the keyring did not answer']);
  });
});
