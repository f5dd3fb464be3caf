// Text counting against a real velmora-site: a species the screen names that the hunt does not
// tally yet starts being tracked there, and its encounters are counted on the new tally.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { memoryDisk } from '../../base/settingsFile';
import { catalogueColumns, tallyColumns } from '../../cloud/columns';
import { signedIn, startSite, type TestSite } from '../../cloud/testSite';
import { fakeClock } from '../../cloud/testSupport';
import { AppCore } from '../../hunts/appCore';
import type { Input } from '../../model/consoles';
import { HuntOperations } from '../../hunts/huntOperations';
import { liveAppDeps } from '../../hunts/liveApp.testdata';
import { fakeShell, settle } from '../../hunts/testSupport';
import { AutoCounter } from './autoCounter';
import { autoProblemText, wireAutoCounter } from './autoCountWiring';
import type { TextGrab } from '../capture/captureGrabber';
import type { OcrLine } from '../text/textMatch';

let site: TestSite;

beforeAll(async () => {
  site = await startSite();
});
afterAll(async () => {
  await site?.stop();
});

const PIDGEY = 16;
const RATTATA = 19;

/** A signed-in application state over the real site, with the engine reading what the test shows. */
async function live() {
  const { store, client } = await signedIn(site, `reader${Date.now()}@example.com`);
  const games = await client.from('games').select(catalogueColumns.games).order('id');
  const game = (games.data as { id: number }[])[0].id;
  const t = fakeClock();
  const shell = fakeShell();
  const screens = new Map<string, TextGrab>();
  let engine!: AutoCounter;
  const core = new AppCore(
    liveAppDeps({
      siteUrl: site.url,
      store,
      client,
      disk: memoryDisk(),
      t,
      shell,
      makeAutoEngine: (press, app) => {
        engine = new AutoCounter(
          async (input) => screens.get(input.id) ?? null,
          press,
          t.now,
          false,
          autoProblemText,
          t.clock,
        );
        return wireAutoCounter(engine, app);
      },
    }),
  );
  const ops = new HuntOperations(core);
  core.start();
  await vi.waitFor(() => expect(core.state().session).toBeTruthy(), { timeout: 15_000 });
  expect(
    await ops.startHunt({
      formId: PIDGEY,
      gameId: game,
      methodSlug: null,
      methodName: 'Random encounters',
      odds: 4096,
      carriedIn: 0,
    }),
  ).toBeNull();
  const huntId = core.current()!.id;
  await vi.waitFor(() => expect(core.state().talliesLoaded).toBe(true), { timeout: 15_000 });
  const show = (id: string, text: string) => {
    const lines: OcrLine[] = [{ text, box: { x: 0.03, y: 0.73, w: 0.6, h: 0.1 }, confidence: 1 }];
    screens.set(id, { grids: new Map(), text: lines });
  };
  const tallyRows = async () => {
    const rows = await client.from('hunt_tallies').select(tallyColumns).in('hunt_id', [huntId]).order('created_at');
    return rows.data as { form_id: number; count: number }[];
  };
  return { core, engine, t, huntId, show, tallyRows };
}

const textWatch = (id: string, huntId: string): Input => ({
  id,
  name: id,
  huntId,
  hotkey: null,
  auto: {
    kind: 'screen',
    source: 'window:5',
    label: 'Game',
    regions: [],
    shiny: null,
    text: { phrase: { id: 'frlg-wild', kind: 'wild', template: 'Wild {pokemon} appeared!' }, autoTrack: true },
    threshold: 0.1,
    cooldownMs: 3000,
    paused: false,
  },
});

describe('tracking a species the screen names', () => {
  it('tracks it once on the site, even when two consoles name it at once, and counts both encounters', async () => {
    const { core, engine, t, huntId, show, tallyRows } = await live();
    core.updateInputs([textWatch('c1', huntId), textWatch('c2', huntId)]);
    core.toggleAuto();
    show('c1', 'What will RED do?');
    show('c2', 'What will RED do?');
    await engine.tick('c1');
    await engine.tick('c2');
    await site.clearRequests();
    show('c1', 'Wild RATTATA appeared!');
    show('c2', 'Wild RATTATA appeared!');
    await engine.tick('c1');
    await engine.tick('c2');
    await vi.waitFor(() => expect(core.state().sessionCounts).toEqual({ c1: 1, c2: 1 }), { timeout: 15_000 });
    const requests = await site.requests();
    expect(requests.filter((r) => r.target.endsWith('/track-hunt-tally'))).toHaveLength(1);
    expect(core.state().tallies.get(huntId)).toEqual([
      { formId: RATTATA, formName: 'Rattata', pokemonId: RATTATA, count: 0 },
    ]);
    expect(engine.status().c1.read).toEqual({ speciesId: RATTATA, note: null });

    await t.advance(1200);
    await vi.waitFor(async () => expect(await tallyRows()).toMatchObject([{ form_id: RATTATA, count: 2 }]), {
      timeout: 15_000,
    });

    // The last one can be taken back.
    expect(engine.canUndo(huntId)).toBe(true);
    core.counting.undoAuto(huntId);
    // The step back may reach the queue after a first turn of the clock (its key is stored first):
    // the clock keeps turning until it has gone out.
    await vi.waitFor(
      async () => {
        await t.advance(1200);
        await settle();
        expect(await tallyRows()).toMatchObject([{ form_id: RATTATA, count: 1 }]);
      },
      { timeout: 15_000, interval: 200 },
    );
  });
});
