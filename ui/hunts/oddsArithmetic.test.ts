import { describe, expect, it } from 'vitest';
import {
  encounterGroups,
  matchesPlace,
  methodDenominator,
  modifierRolls,
  oddsLines,
  tickedModifiers,
  type EncounterPlace,
  type OddsRow,
} from './oddsArithmetic';
import { inheritMethods, type ShinyMethod } from './oddsCatalogue';
import { charm, lure, method, modifier, ribbon } from './oddsTestMethods.testdata';

const rolls = (extraRolls: number, more: object = {}) => ({ kind: 'rolls', extraRolls, ...more });
const fixed = (denominator: number, w?: Record<string, number>) => ({
  kind: 'fixed',
  denominator,
  ...(w ? { with: w } : {}),
});
const steps = (counter: string, list: object[]) => ({ kind: 'steps', counter, steps: list });

const boosted = modifier('boost', rolls(2));
const inherited = inheritMethods(
  [charm, method('masuda', rolls(5), { appliesTo: ['egg'], stacksWith: ['shiny-charm'] })],
  [modifier('shiny-charm', rolls(3), { appliesTo: ['egg'] })],
);

describe('tickedModifiers', () => {
  // Two research levels of one species: each names the one modifier it counts together with.
  const level = modifier('research-10', rolls(1), { stacksWith: ['shiny-charm'] });
  const perfect = modifier('perfect-research', rolls(2), { stacksWith: ['shiny-charm'] });
  const methods = [charm, level, perfect, boosted];
  it.each([
    ['a modifier naming none counts with every other', ['shiny-charm', 'boost'], ['shiny-charm', 'boost']],
    ['with the one it names', ['research-10', 'shiny-charm'], ['shiny-charm', 'research-10']],
    [
      'of two that are one or the other, the one ticked last',
      ['research-10', 'perfect-research'],
      ['perfect-research'],
    ],
    ['the other way round', ['perfect-research', 'shiny-charm', 'research-10'], ['shiny-charm', 'research-10']],
    ['one it does not name, ticked after it', ['perfect-research', 'boost'], ['boost']],
  ])('%s', (_, ticked, counted) => {
    expect(tickedModifiers(methods, ticked).map((m) => m.slug)).toEqual(counted);
  });
});

describe('methodDenominator', () => {
  // [case, base, method, ticked modifiers, denominator worked by hand]
  it.each<[string, number, ShinyMethod, ShinyMethod[], number]>([
    ['rolls, no modifiers: 4096 / (1 + 2)', 4096, method('m', rolls(2)), [], 4096 / 3],
    [
      'rolls with a stacking rolls modifier: 4096 / (1 + 2 + 2)',
      4096,
      method('m', rolls(2), { stacksWith: ['shiny-charm'] }),
      [charm],
      819.2,
    ],
    ['rolls with a ticked modifier it does not stack with', 4096, method('m', rolls(2)), [charm], 4096 / 3],
    [
      'rolls stacking two of three ticked: 4096 / (1 + 5 + 2 + 1)',
      4096,
      method('m', rolls(5), { stacksWith: ['shiny-charm', 'lure'] }),
      [charm, lure, boosted],
      4096 / 9,
    ],
    [
      'a stacking modifier adds its extraRolls, never its baseRolls',
      4096,
      method('m', rolls(0), { appliesTo: ['egg'], stacksWith: ['shiny-charm'] }),
      [charm],
      4096 / 3,
    ],
    [
      'a stacking fixed modifier adds no rolls',
      4096,
      method('m', rolls(2), { stacksWith: ['ribbon'] }),
      [ribbon],
      4096 / 3,
    ],
    [
      "the method's own baseRolls play no part: 8192 / (1 + 1)",
      8192,
      method('m', rolls(1, { baseRolls: { wild: 9 } })),
      [],
      4096,
    ],
    ['Masuda at 8192: 8192 / 5', 8192, method('masuda', rolls(4)), [], 1638.4],
    ['a fractional base: 1365.5 / 2', 1365.5, method('m', rolls(1)), [], 682.75],
    ['rolls never below 1 in 1: 2 / 4 is 1', 2, method('m', rolls(3)), [], 1],
    ['fixed, its modifier not ticked', 4096, method('m', fixed(512, { 'shiny-charm': 256 })), [], 512],
    ['fixed, its modifier ticked', 4096, method('m', fixed(512, { 'shiny-charm': 256 })), [charm], 256],
    [
      'fixed, a ticked modifier need not stack',
      4096,
      method('m', fixed(512, { lure: 256 }), { stacksWith: [] }),
      [lure],
      256,
    ],
    [
      'fixed, a with entry above the denominator never raises it',
      4096,
      method('m', fixed(512, { 'shiny-charm': 1024 })),
      [charm],
      512,
    ],
    [
      'fixed, the smallest of several ticked entries',
      4096,
      method('m', fixed(300, { 'shiny-charm': 100, lure: 150 })),
      [lure, charm],
      100,
    ],
    ['fixed, a fractional denominator kept whole', 4096, method('m', fixed(341.25)), [], 341.25],
    ['fixed, the base plays no part', 8192, method('red', fixed(1)), [charm], 1],
    [
      'steps stored out of order: priced at the highest from',
      8192,
      method(
        'radar',
        steps('Chain', [
          { from: 40, denominator: 200 },
          { from: 0, denominator: 8192 },
          { from: 20, denominator: 4200 },
        ]),
      ),
      [],
      200,
    ],
    [
      'steps, a rolls best step with a stacking modifier: 4096 / (1 + 40 + 2)',
      4096,
      method(
        'fishing',
        steps('Chain', [
          { from: 20, extraRolls: 40 },
          { from: 0, extraRolls: 0 },
        ]),
        { stacksWith: ['shiny-charm'] },
      ),
      [charm],
      4096 / 43,
    ],
    [
      'steps, a rolls best step without stacking: 4096 / (1 + 12)',
      4096,
      method(
        'sos',
        steps('Chain', [
          { from: 0, extraRolls: 0 },
          { from: 31, extraRolls: 12 },
        ]),
      ),
      [charm],
      4096 / 13,
    ],
    [
      'steps, a fixed best step with its modifier ticked',
      4096,
      method(
        'm',
        steps('Tier', [
          { from: 0, extraRolls: 0 },
          { from: 5, denominator: 300, with: { lure: 120 } },
        ]),
      ),
      [lure],
      120,
    ],
    [
      'steps of equal from: the last stored one is the best',
      4096,
      method(
        'm',
        steps('Tier', [
          { from: 5, denominator: 300 },
          { from: 5, extraRolls: 1 },
        ]),
      ),
      [],
      2048,
    ],
    [
      "an inherited method stacks the child's own modifier of the same slug: 4096 / (1 + 5 + 3)",
      4096,
      inherited[1],
      tickedModifiers(inherited, ['shiny-charm']),
      4096 / 9,
    ],
    [
      'a modifier priced with itself ticked leaves itself out',
      4096,
      method('shiny-charm', rolls(2), { isModifier: true, stacksWith: ['shiny-charm'] }),
      [charm],
      4096 / 3,
    ],
  ])('%s', (_, base, m, ticked, want) => {
    expect(methodDenominator(base, m, ticked)).toBeCloseTo(want, 9);
  });

  it.each([0, 0.5, -1, Number.NaN, Number.POSITIVE_INFINITY])('refuses the base %s with a range error', (base) => {
    const m = method('m', fixed(512));
    expect(() => methodDenominator(base, m, [])).toThrow(new RangeError(`baseDenominator must be >= 1, got ${base}`));
    expect(() => oddsLines(base, [m], 'wild', [])).toThrow(RangeError);
  });
});

describe('modifierRolls', () => {
  it('uses the baseRolls entry of the encounter, then extraRolls, and nothing where the modifier does not apply', () => {
    expect(modifierRolls(charm, 'wild')).toBe(2);
    expect(modifierRolls(charm, 'egg')).toBe(0);
    expect(modifierRolls(charm, 'raid')).toBe(0);
    expect(modifierRolls(ribbon, 'wild')).toBe(0);
  });
});

describe('matchesPlace', () => {
  const place = (location: string | null, how: string[] = []): EncounterPlace => ({ location, how });
  const safari = method('safari', fixed(100), { locationMatch: 'Safari' });
  const rods = method('rods', rolls(1), { howMatch: ['old-rod', 'good-rod'] });
  it.each<[string, ShinyMethod, EncounterPlace, boolean]>([
    ['a location that contains the text in another case', safari, place('Great SAFARI Zone'), true],
    ['a location without the text', safari, place('Route 1'), false],
    ['a place without a location', safari, place(null), false],
    ['a shared how-tag', rods, place('Route 1', ['surf', 'good-rod']), true],
    ['no shared how-tag', rods, place('Route 1', ['walk']), false],
    ['a place without how-tags', rods, place('Route 1'), true],
    ['how-tags compared exactly', rods, place('Route 1', ['Old-Rod']), false],
    ['an empty location text matches any location', method('x', fixed(9), { locationMatch: '' }), place(null), true],
  ])('%s', (_, m, p, want) => {
    expect(matchesPlace(m, p)).toBe(want);
  });
});

describe('oddsLines', () => {
  const wildPlaces: EncounterPlace[] = [{ location: 'Route 1', how: ['walk'] }];

  it('names the base line after the ticked modifiers that boost it, in method order', () => {
    const methods = [lure, ribbon, charm];
    const base = (encounter: string, ticked: string[]) => oddsLines(4096, methods, encounter, ticked, wildPlaces)[0];
    expect(base('wild', [])).toMatchObject({
      slug: null,
      name: 'Full odds',
      denominator: 4096,
      upTo: false,
      counterNote: null,
    });
    expect(base('wild', ['shiny-charm', 'lure', 'ribbon'])).toMatchObject({
      name: 'With Lure + Shiny Charm',
      denominator: 1024,
    });
    // The charm's baseRolls hold 0 for eggs: it neither boosts nor names the egg base line.
    expect(base('egg', ['shiny-charm'])).toMatchObject({ name: 'Full odds', denominator: 4096 });
    expect(base('static', ['shiny-charm'])).toMatchObject({ name: 'With Shiny Charm', denominator: 4096 / 3 });
    // A slug ticked in another game but not a modifier here changes nothing.
    expect(base('wild', ['masuda'])).toMatchObject({ name: 'Full odds' });
  });

  it('lists the methods that apply, in game order, with their details and priced with the ticked modifiers', () => {
    const radar = method(
      'radar',
      steps('Chain', [
        { from: 40, denominator: 200 },
        { from: 0, denominator: 8192 },
      ]),
      {
        name: 'Poké Radar',
        scope: 'Shaking grass',
        note: 'Up to 40.',
        sourceUrl: 'https://example.org/radar',
      },
    );
    const fishing = method('fishing', rolls(4), { stacksWith: ['shiny-charm'], appliesTo: ['wild', 'static'] });
    const masuda = method('masuda', rolls(5), { appliesTo: ['egg'] });
    const lines = oddsLines(8192, [charm, radar, masuda, fishing], 'wild', ['shiny-charm'], wildPlaces);
    expect(lines).toEqual([
      {
        slug: null,
        name: 'With Shiny Charm',
        denominator: 8192 / 3,
        upTo: false,
        counterNote: null,
        scope: null,
        note: null,
        sourceUrl: null,
      },
      {
        slug: 'radar',
        name: 'Poké Radar',
        denominator: 200,
        upTo: true,
        counterNote: 'Chain 40+',
        scope: 'Shaking grass',
        note: 'Up to 40.',
        sourceUrl: 'https://example.org/radar',
      },
      {
        slug: 'fishing',
        name: 'fishing',
        denominator: 8192 / 7,
        upTo: false,
        counterNote: null,
        scope: null,
        note: null,
        sourceUrl: null,
      },
    ]);
  });

  it('leaves out the base line only when a fixed method tied to a location covers every place', () => {
    const safari = method('safari', fixed(512), { locationMatch: 'safari' });
    const names = (methods: ShinyMethod[], places: EncounterPlace[]) =>
      oddsLines(4096, methods, 'wild', [], places).map((l) => l.slug);
    const inSafari = [
      { location: 'Great Safari Zone', how: [] },
      { location: 'Safari Zone Gate', how: [] },
    ];
    expect(names([safari], inSafari)).toEqual(['safari']);
    expect(names([safari], [...inSafari, { location: 'Route 1', how: [] }])).toEqual([null, 'safari']);
    expect(names([safari], [])).toEqual([null]);
    // A rolls method or a modifier tied to the same place never hides the base line.
    expect(names([method('safari', rolls(4), { locationMatch: 'safari' })], inSafari)).toEqual([null, 'safari']);
    expect(names([method('safari', fixed(512), { locationMatch: 'safari', isModifier: true })], inSafari)).toEqual([
      null,
    ]);
    // Nor does one that does not apply to the encounter method.
    expect(names([method('safari', fixed(512), { locationMatch: 'safari', appliesTo: ['static'] })], inSafari)).toEqual(
      [null],
    );
  });

  it('offers a method tied to places only where one of the places matches', () => {
    const rods = method('rods', rolls(1), { howMatch: ['good-rod'] });
    const lake = method('lake', rolls(1), { locationMatch: 'lake' });
    const free = method('free', rolls(1));
    const slugs = (places: EncounterPlace[]) =>
      oddsLines(4096, [rods, lake, free], 'wild', [], places).map((l) => l.slug);
    expect(slugs([{ location: 'Route 1', how: ['walk'] }])).toEqual([null, 'free']);
    expect(slugs([{ location: 'Route 1', how: [] }])).toEqual([null, 'rods', 'free']);
    expect(
      slugs([
        { location: 'Lake Verity', how: ['walk'] },
        { location: 'Route 2', how: ['good-rod'] },
      ]),
    ).toEqual([null, 'rods', 'lake', 'free']);
    expect(slugs([])).toEqual([null, 'free']);
  });
});

describe('encounterGroups', () => {
  const row = (method: string, fields: Partial<OddsRow> = {}): OddsRow => ({
    method,
    location: 'Route 1',
    shinyStatus: 'available',
    conditions: {},
    ...fields,
  });
  const masuda = method('masuda', rolls(5), { appliesTo: ['egg'] });
  const groups = (rows: OddsRow[], eggs = false) =>
    encounterGroups(4096, [charm, masuda], rows, [], eggs).map((g) => [
      g.encounter,
      g.starter,
      g.lines.map((l) => l.slug),
    ]);

  it('makes one group per encounter method with usable rows, in the fixed order', () => {
    const rows = [
      row('raid'),
      row('evolution'),
      row('wild', { shinyStatus: 'boosted' }),
      row('static', { shinyStatus: 'unavailable' }),
      row('gift', { shinyStatus: 'locked' }),
      row('research'),
      row('wild'),
    ];
    expect(groups(rows)).toEqual([
      ['wild', false, [null]],
      ['raid', false, [null]],
      ['research', false, [null]],
    ]);
  });

  it('offers eggs when asked and the form has any row in the game, usable or not', () => {
    expect(groups([row('evolution')], true)).toEqual([['egg', false, [null, 'masuda']]]);
    expect(groups([row('evolution')], false)).toEqual([]);
    expect(groups([], true)).toEqual([]);
    // With egg rows the egg group is there whether asked or not.
    expect(groups([row('egg')], false)).toEqual([['egg', false, [null, 'masuda']]]);
  });

  it('marks a gift group as starter only when every gift row is a starter', () => {
    expect(
      groups([row('gift', { conditions: { starter: true } }), row('gift', { conditions: { starter: true } })]),
    ).toEqual([['gift', true, [null]]]);
    expect(
      groups([row('gift', { conditions: { starter: true } }), row('gift', { conditions: { starter: 'yes' } })]),
    ).toEqual([['gift', false, [null]]]);
  });

  it('reads the how-tags of a row from its conditions, when they are a list, keeping only texts', () => {
    const rods = method('rods', rolls(1), { howMatch: ['good-rod'] });
    const slugs = (how: unknown) =>
      encounterGroups(4096, [rods], [row('wild', { conditions: { how } })], [])[0].lines.map((l) => l.slug);
    expect(slugs(['walk'])).toEqual([null]);
    expect(slugs([7, 'good-rod'])).toEqual([null, 'rods']);
    // Not a list: the place has no how-tags, which matches any method.
    expect(slugs('walk')).toEqual([null, 'rods']);
  });
});
