/// <reference types="node" />
// The odds catalogue and availability read from a real velmora-site. Its database gets a few test
// records before the site starts: a form with more published rows than one page holds, and games
// whose catalogue data is broken in the ways the app must survive.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { formatOdds } from '../base/format';
import { catalogueColumns } from '../cloud/columns';
import { createDataClient, type DataClient } from '../cloud/dataClient';
import { startSite, type TestSite } from '../cloud/testSite';
import { loadFormAvailability } from './availability';
import { gameChoices, loadGameOdds, methodChoices, readOddsFormula, type GameChoice, type GameOdds } from './odds';

const bigForm = 99001;
const brokenForm = 99002;
const bigPublished = 2500;

// Test games take ids from 901, far above the catalogue's.
const testRecords = `
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2600)
INSERT INTO availability (id, form_id, game_id, method, location, conditions, shiny_status, kind, regions, areas, status)
SELECT 5000000 + i, ${bigForm}, 25, 'wild', 'Area ' || i, '{"how":["walk"]}', 'available', 'encounter', '[]', '[]',
       CASE WHEN i % 26 = 0 THEN 'draft' ELSE 'published' END FROM n;

INSERT INTO games (id, slug, name, platform, status, versions, parent_game_id, release_date, base_shiny_odds, has_breeding) VALUES
  (901, 'test-broken-base', 'Broken base', 'Test', 'released', '[]', NULL, '2030-01-01', 0.5, 1),
  (902, 'test-bad-methods', 'Bad methods', 'Test', 'released', '[]', NULL, '2030-01-01', 4096, 1),
  (903, 'test-undated', 'Undated', 'Test', 'released', '[]', NULL, '', 4096, 0);

INSERT INTO shiny_methods (id, game_id, slug, name, odds_formula, applies_to, is_modifier, stacks_with, location_match, how_match, scope_note, note, source_url, verified_at, sort_order) VALUES
  (9001, 902, 'good', 'Good method', '{"kind":"rolls","extraRolls":1}', '["wild"]', 0, '[]', NULL, '[]', NULL, NULL, NULL, NULL, 9001),
  (9002, 902, 'mixed-step', 'Mixed step', '{"kind":"steps","counter":"C","steps":[{"from":0,"extraRolls":2,"denominator":100}]}', '["wild"]', 0, '[]', NULL, '[]', NULL, NULL, NULL, NULL, 9002),
  (9003, 902, 'not-json', 'Not JSON', 'oops', '["wild"]', 0, '[]', NULL, '[]', NULL, NULL, NULL, NULL, 9003),
  (9004, 902, 'no-list', 'No list', '{"kind":"fixed","denominator":2}', 'null', 0, 'null', NULL, '7', NULL, NULL, NULL, NULL, 9004),
  (9005, 902, 'good', 'Good method again', '{"kind":"fixed","denominator":2}', '["wild"]', 0, '[]', NULL, '[]', NULL, NULL, NULL, NULL, 9005);

INSERT INTO availability (id, form_id, game_id, method, location, conditions, shiny_status, kind, regions, areas, status) VALUES
  (6000001, ${brokenForm}, 901, 'wild', 'Somewhere', '{}', 'available', 'encounter', '[]', '[]', 'published'),
  (6000002, ${brokenForm}, 902, 'wild', 'Somewhere', 'null', 'available', 'encounter', '[]', '[]', 'published'),
  (6000003, ${brokenForm}, 903, 'wild', 'Somewhere', '[1]', 'available', 'encounter', '[]', '[]', 'published'),
  (6000004, ${brokenForm}, 25, 'wild', 'Somewhere', '{}', 'available', 'encounter', '[]', '[]', 'published');
`;

let dir: string;
let db: string;
let site: TestSite;
let client: DataClient;

const sql = (text: string) => execFileSync('sqlite3', ['-cmd', '.timeout 5000', db], { input: text, encoding: 'utf8' });

beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), 'velmora-odds-test-'));
  db = join(dir, 'site.sqlite3');
  // The first start fills the database with the site's catalogue; the second serves it with the
  // test records added.
  const first = await startSite(['--db', db]);
  // One answered request first: a stop that arrives before the site serves can be lost.
  await fetch(`${first.url}/api/desktop/data/game-catalog`);
  await first.stop();
  sql(testRecords);
  site = await startSite(['--db', db]);
  client = createDataClient({
    siteUrl: site.url,
    sessions: { current: async () => null, subscribe: () => () => {}, refused: async () => {} },
  });
}, 60_000);

afterAll(async () => {
  await site?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const isTestGame = (id: unknown) => typeof id === 'number' && id >= 900;

describe('the odds catalogue of the website', () => {
  it('holds only formulas and method columns the app can read', async () => {
    const methods = await client
      .from('shiny_methods')
      .select(catalogueColumns.shinyMethods)
      .order('sort_order')
      .order('id');
    expect(methods.error).toBeNull();
    const rows = (methods.data as Record<string, unknown>[]).filter((r) => !isTestGame(r.game_id));
    expect(rows.length).toBeGreaterThan(0);
    const unreadable = rows.filter(
      (r) =>
        readOddsFormula(r.odds_formula) === null ||
        !['applies_to', 'stacks_with', 'how_match'].every((k) => Array.isArray(r[k])) ||
        typeof r.is_modifier !== 'boolean',
    );
    expect(unreadable.map((r) => JSON.stringify(r))).toEqual([]);
  });

  it('gives every game choices, and every game with odds method choices, for every form, whatever is ticked', async () => {
    const odds = await loadGameOdds(client);
    const formIds = sql('SELECT id FROM forms ORDER BY id;').trim().split('\n').map(Number);
    expect(formIds.length).toBeGreaterThan(1000);
    const gamesWithEntries = new Set<number>();
    const problems: string[] = [];
    const sweep = async (formId: number) => {
      const data = await loadFormAvailability(client, formId);
      const choices = gameChoices(data, odds, Date.now());
      if (choices.length !== data.games.length)
        problems.push(`form ${formId}: ${choices.length} of ${data.games.length} games`);
      for (const choice of choices) {
        const modifiers = choice.odds?.methods.filter((m) => m.isModifier).map((m) => m.slug) ?? [];
        for (const ticked of [[], modifiers]) {
          for (const breedable of [false, true]) {
            const entries = methodChoices(choice, ticked, breedable);
            if (entries.length > 0) gamesWithEntries.add(choice.id);
            if (new Set(entries.map((e) => e.key)).size !== entries.length)
              problems.push(`form ${formId}, ${choice.slug}: repeated keys`);
            for (const e of entries) {
              if (!(Number.isFinite(e.odds) && e.odds >= 1) || e.name === '')
                problems.push(`form ${formId}, ${choice.slug}: ${JSON.stringify(e)}`);
            }
          }
        }
      }
    };
    const queue = [...formIds];
    await Promise.all(
      Array.from({ length: 8 }, async () => {
        for (let id = queue.shift(); id !== undefined; id = queue.shift()) await sweep(id);
      }),
    );
    expect(problems).toEqual([]);
    const priced = [...odds.keys()].filter((id) => !isTestGame(id));
    expect(priced.filter((id) => !gamesWithEntries.has(id))).toEqual([]);
  }, 120_000);

  it('reads a form with more rows than one page whole, in three pages, published rows only', async () => {
    await site.clearRequests();
    const data = await loadFormAvailability(client, bigForm);
    const published = sql(
      `SELECT id FROM availability WHERE form_id = ${bigForm} AND status = 'published' ORDER BY id;`,
    )
      .trim()
      .split('\n')
      .map(Number);
    expect(published).toHaveLength(bigPublished);
    expect(data.rows.map((r) => r.id)).toEqual(published);
    expect(data.rows[0]).toMatchObject({ formId: bigForm, gameId: 25, method: 'wild', conditions: { how: ['walk'] } });
    const seen = (await site.requests()).map((r) => r.target.replace(/^\/api\/desktop\/data\//, ''));
    expect(seen.sort()).toEqual([
      'form-availability?form_id=99001',
      'form-availability?form_id=99001',
      'form-availability?form_id=99001',
      'game-catalog',
    ]);
  });

  it('offers what it can for games with broken data, and the other games as ever', async () => {
    const odds = await loadGameOdds(client);
    const data = await loadFormAvailability(client, brokenForm);
    const choices = gameChoices(data, odds, Date.now());
    const bySlug = new Map(choices.map((c) => [c.slug, c]));
    expect(choices.at(-1)!.slug).toBe('test-undated');
    expect(bySlug.get('test-broken-base')!.odds).toBeNull();
    expect(methodChoices(bySlug.get('test-broken-base')!, [], true)).toEqual([]);
    expect(methodChoices(bySlug.get('test-bad-methods')!, [], true).map((e) => [e.key, e.name, e.odds])).toEqual([
      ['wild:base', 'Wild, full odds', 4096],
      ['wild:good', 'Good method', 2048],
      ['egg:base', 'Breeding, full odds', 4096],
    ]);
    expect(methodChoices(bySlug.get('test-undated')!, [], true).map((e) => e.key)).toEqual(['wild:base']);
    const sv = bySlug.get('scarlet-violet')!;
    expect(methodChoices(sv, ['shiny-charm'], false).map((e) => [e.key, e.name])).toContainEqual([
      'wild:base',
      'Wild, with Shiny Charm',
    ]);
    const gameOdds: GameOdds | undefined = odds.get(902);
    expect(gameOdds?.methods.map((m) => [m.slug, m.appliesTo])).toEqual([
      ['good', ['wild']],
      ['no-list', []],
    ]);
  });

  it('reports a refused catalogue read with the text of the read that failed', async () => {
    await site.fault('503', ['data/game-catalog']);
    try {
      await expect(loadGameOdds(client)).rejects.toThrow(/^Could not load games: .+/);
      await expect(loadFormAvailability(client, 25)).rejects.toThrow(/^Could not load games: .+/);
    } finally {
      await site.fault('none');
    }
    await site.fault('503', ['data/form-availability']);
    try {
      await expect(loadFormAvailability(client, 25)).rejects.toThrow(/^Could not load availability: .+/);
    } finally {
      await site.fault('none');
    }
  });
});

describe('the ways people hunt in the newest games', () => {
  const formId = (slug: string) => {
    const id = Number(sql(`SELECT id FROM forms WHERE slug = '${slug}';`).trim());
    expect(id, slug).toBeGreaterThan(0);
    return id;
  };

  /** The form's choice of one game, as the new-hunt screen gets it from the website. */
  async function choiceOf(formSlug: string, gameSlug: string): Promise<GameChoice> {
    const [data, odds] = await Promise.all([loadFormAvailability(client, formId(formSlug)), loadGameOdds(client)]);
    const choice = gameChoices(data, odds, Date.now()).find((c) => c.slug === gameSlug);
    expect(choice?.odds, `${formSlug} in ${gameSlug}`).not.toBeNull();
    return choice!;
  }

  /** Each "How you're hunting" entry as its key, name, shown odds (with plain spaces) and detail. */
  const shown = (choice: GameChoice, ticked: string[], breedable = false) =>
    methodChoices(choice, ticked, breedable).map((e) => [
      e.key,
      e.name,
      formatOdds(e.odds).replaceAll('\u00a0', ' '),
      e.detail,
    ]);
  const outbreakLines = (choice: GameChoice, ticked: string[]) =>
    shown(choice, ticked).filter(([key]) => String(key).startsWith('outbreak:'));

  const cleared = 'at its best · Cleared 60+ · Pokémon of an outbreak you have cleared';

  it('offers Scarlet and Violet outbreaks, at 1 in 512 with the Shiny Charm and Sparkling Power after 60 cleared', async () => {
    const lechonk = await choiceOf('lechonk', 'scarlet-violet');
    expect(outbreakLines(lechonk, [])).toEqual([
      ['outbreak:base', 'Outbreak, full odds', '1 in 4,096', null],
      // 4096 / (1 + 2 rolls after 60 cleared)
      ['outbreak:mass-outbreak', 'Mass outbreak', '1 in 1,365', cleared],
    ]);
    const ticked = ['shiny-charm', 'sparkling-power'];
    expect(outbreakLines(lechonk, ticked)).toEqual([
      // 4096 / (1 + 2 for the charm + 3 for Sparkling Power)
      ['outbreak:base', 'Outbreak, with Shiny Charm + Sparkling Power Lv. 3', '1 in 683', null],
      // 4096 / (1 + 2 after 60 cleared + 2 for the charm + 3 for Sparkling Power) = 512
      ['outbreak:mass-outbreak', 'Mass outbreak', '1 in 512', cleared],
    ]);
    expect(methodChoices(lechonk, ticked, false).find((e) => e.key === 'outbreak:mass-outbreak')!.odds).toBe(512);
    // The wild lines stay as they were.
    expect(shown(lechonk, ticked)[0]).toEqual([
      'wild:base',
      'Wild, with Shiny Charm + Sparkling Power Lv. 3',
      '1 in 683',
      null,
    ]);

    // The expansions' areas have outbreaks too, priced by the methods they inherit.
    for (const [form, game] of [
      ['hoothoot', 'the-teal-mask'],
      ['slowpoke', 'the-indigo-disk'],
    ]) {
      expect(
        outbreakLines(await choiceOf(form, game), ticked).map((l) => l[2]),
        `${form} in ${game}`,
      ).toEqual(['1 in 683', '1 in 512']);
    }
  });

  it('offers mass and massive mass outbreaks in Legends: Arceus', async () => {
    const bidoof = await choiceOf('bidoof', 'legends-arceus');
    expect(outbreakLines(bidoof, [])).toEqual([
      ['outbreak:base', 'Outbreak, full odds', '1 in 4,096', null],
      // 4096 / (1 + 25), and 4096 / (1 + 12)
      ['outbreak:mass-outbreak', 'Mass outbreak', '1 in 158', 'Pokémon of a mass outbreak'],
      ['outbreak:massive-mass-outbreak', 'Massive mass outbreak', '1 in 315', 'Pokémon of a massive mass outbreak'],
    ]);
    // The charm's three extra rolls: 4096 / 29 and 4096 / 16.
    expect(outbreakLines(bidoof, ['shiny-charm']).map((l) => [l[1], l[2]])).toEqual([
      ['Outbreak, with Shiny Charm', '1 in 1,024'],
      ['Mass outbreak', '1 in 141'],
      ['Massive mass outbreak', '1 in 256'],
    ]);
  });

  it('leaves outbreaks out for the Pokémon that never appear in one', async () => {
    for (const [form, game] of [
      ['great-tusk', 'scarlet-violet'],
      ['gimmighoul-chest', 'scarlet-violet'],
      ['koraidon-apex-build', 'scarlet-violet'],
      ['unown-a', 'legends-arceus'],
      ['spiritomb', 'legends-arceus'],
    ]) {
      const lines = shown(await choiceOf(form, game), []);
      expect(lines.length, `${form} in ${game}`).toBeGreaterThan(0);
      expect(
        lines.filter(([key]) => String(key).startsWith('outbreak:')),
        `${form} in ${game}`,
      ).toEqual([]);
    }
  });

  it('offers Legends: Z-A and Mega Dimension wild forms at full odds, whatever is ticked', async () => {
    for (const [form, game] of [
      ['pidgey', 'legends-za'],
      ['pikachu', 'legends-za'],
      ['zubat', 'mega-dimension'],
    ]) {
      const choice = await choiceOf(form, game);
      const modifiers = choice.odds!.methods.filter((m) => m.isModifier).map((m) => m.slug);
      for (const ticked of [[], modifiers, ['shiny-charm']]) {
        expect(shown(choice, ticked, true), `${form} in ${game}`).toEqual([
          ['wild:base', 'Wild, full odds', '1 in 4,096', null],
        ]);
      }
    }
  });
});
