import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { memoryDisk } from '../base/settingsFile';
import { catalogueColumns, huntColumns, tallyColumns } from '../cloud/columns';
import { signedIn, startSite, type TestSite } from '../cloud/testSite';
import { fakeClock } from '../cloud/testSupport';
import { AppCore } from './appCore';
import { HuntOperations } from './huntOperations';
import { liveAppDeps } from './liveApp.testdata';
import { fakeShell, settle } from './testSupport';

let site: TestSite;
let game: number;
let users = 0;

beforeAll(async () => {
  site = await startSite();
});
afterAll(async () => {
  await site?.stop();
});

/** The application state of a newly signed-in user, over the real website. */
async function live() {
  const { store, client } = await signedIn(site, `hunter${++users}@example.com`);
  if (!game) {
    const games = await client.from('games').select(catalogueColumns.games).order('id');
    game = (games.data as { id: number }[])[0].id;
  }
  const t = fakeClock();
  const shell = fakeShell();
  const core = new AppCore(liveAppDeps({ siteUrl: site.url, store, client, disk: memoryDisk(), t, shell }));
  const ops = new HuntOperations(core);
  core.start();
  await vi.waitFor(() => expect(shell.shortcuts.size).toBe(5), { timeout: 15_000 });
  /** The hunt as the website keeps it, read afresh. */
  const stored = async (id: string) => {
    const list = await client
      .from('hunts')
      .select(huntColumns)
      .in('status', ['active', 'ended'])
      .order('updated_at', { ascending: false })
      .limit(300);
    return (list.data as { id: string; count: number; time_spent: number; status: string }[]).find((h) => h.id === id);
  };
  const start = async () => {
    expect(
      await ops.startHunt({
        formId: 25,
        gameId: game,
        methodSlug: null,
        methodName: 'Random encounters',
        odds: 4096,
        carriedIn: 0,
      }),
    ).toBeNull();
    return core.current()!.id;
  };
  return { core, ops, shell, client, t, stored, start };
}

describe('hunts against the website', () => {
  it('starts a hunt, counts it by every path, and ends, resumes, logs a phase, finds and deletes', async () => {
    const { core, ops, shell, client, t, stored, start } = await live();
    const id = await start();
    expect(shell.lastTray()).toMatchObject({ current: id, hunts: [{ id, name: 'Pikachu' }], title: '0' });

    core.updateInputs([{ id: 'c1', name: 'Switch', huntId: id, hotkey: 'Control+Digit1', auto: null }]);
    await vi.waitFor(() => expect(shell.shortcuts.has('Control+Digit1')).toBe(true), { timeout: 15_000 });
    expect((await client.rpc('track_hunt_tally', { p_hunt: id, p_form: 10 })).error).toBeNull();
    await core.reload();

    void core.counting.count(1); // a key on the counting screen
    shell.press('Alt+Equal'); // the global hotkey
    shell.emit('tray-action', 'up'); // the tray
    shell.press('Control+Digit1'); // the console's hotkey
    expect(core.counting.countTally(id, 10, 1)).toBe(true);
    shell.emit('tray-action', 'timer');
    await t.advance(5_000);
    shell.press('Alt+KeyT');
    expect(shell.lastTray()!.title).toBe('4');
    await core.queue()!.flush();
    expect(await stored(id)).toMatchObject({ count: 4, time_spent: 5 });
    const tallies = await client.from('hunt_tallies').select(tallyColumns).in('hunt_id', [id]).order('created_at');
    expect((tallies.data as { count: number }[])[0].count).toBe(1);
    expect(core.state().hunts[0]).toMatchObject({ count: 4, timeSpent: 5 });

    expect(await ops.setCount(100)).toBeNull();
    expect((await stored(id))!.count).toBe(100);

    expect(await ops.endHunt()).toBeNull();
    expect(core.current()).toBeNull();
    expect(core.state().ended.map((h) => h.id)).toEqual([id]);
    expect(await ops.resumeHunt(id)).toBeNull();
    expect(core.current()?.id).toBe(id);

    expect(await ops.logPhase(19, { nickname: 'Zap', ball: 'ultra', gender: null, caughtOn: null })).toBeNull();
    const phases = await ops.loadPhases(id);
    expect(phases.map((p) => [p.formId, p.nickname, p.ball, p.phaseOf, p.phaseAt])).toEqual([
      [19, 'Zap', 'ultra', id, 100],
    ]);

    expect(await ops.found()).toBeNull();
    expect(core.current()).toBeNull();
    expect(await stored(id)).toBeUndefined();
    expect(await ops.saveDetails(id, { nickname: 'Sparky', ball: 'net', gender: 'male', caughtOn: null })).toBeNull();

    const other = await start();
    expect(await ops.deleteHunt()).toBeNull();
    expect(await stored(other)).toBeUndefined();
    expect(core.state().hunts).toEqual([]);
  });

  it('drops a hunt ended on another device while counting, with the notice', async () => {
    const { core, shell, client, t, start } = await live();
    const id = await start();
    shell.emit('tray-action', 'timer');
    shell.emit('tray-action', 'up');
    await core.queue()!.flush();
    const ended = await client
      .from('hunts')
      .update({ status: 'ended', found_at: null, caught_on: null, updated_at: new Date().toISOString() })
      .eq('id', id)
      .select('id');
    expect(ended.data).toEqual([{ id }]);

    shell.emit('tray-action', 'up');
    await t.advance(1_200);
    await vi.waitFor(() => expect(core.state().notice).toBe('This hunt was found or ended on another device.'), {
      timeout: 15_000,
    });
    await settle();
    expect(core.state().timer).toBeNull();
    expect(core.state().hunts).toEqual([]);
    expect(core.queue()!.queue.size).toBe(0);
    await vi.waitFor(() => expect(core.state().ended.map((h) => h.id)).toEqual([id]), { timeout: 15_000 });
    expect(shell.lastTray()).toMatchObject({ hunts: [], current: null, timerRunning: false });
  });
});
