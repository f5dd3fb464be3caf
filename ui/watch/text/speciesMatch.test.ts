import { describe, expect, it } from 'vitest';
import { buildSpeciesIndex, matchSpecies } from './speciesMatch';
import { readSpeciesTable, speciesIndex, speciesTable } from './speciesTable';

const nameOf = (id: number) => speciesTable.names.find((n) => n.speciesId === id)?.name;

describe('speciesTable', () => {
  it('holds the 1,025 species in national Pokédex order, with their own punctuation', () => {
    expect(speciesTable.names.map((n) => n.speciesId)).toEqual(Array.from({ length: 1025 }, (_, i) => i + 1));
    const expected: [number, string][] = [
      [1, 'Bulbasaur'],
      [25, 'Pikachu'],
      [29, 'Nidoran\u2640'],
      [32, 'Nidoran\u2642'],
      [83, 'Farfetch\u2019d'],
      [865, 'Sirfetch\u2019d'],
      [122, 'Mr. Mime'],
      [233, 'Porygon2'],
      [250, 'Ho-Oh'],
      [439, 'Mime Jr.'],
      [669, 'Flab\u00e9b\u00e9'],
      [772, 'Type: Null'],
      [984, 'Great Tusk'],
      [1025, 'Pecharunt'],
    ];
    for (const [id, name] of expected) expect(nameOf(id)).toBe(name);
    for (const { name } of speciesTable.names) {
      expect(name).toMatch(/^[A-Za-z .:\-2\u2019\u00e9\u2640\u2642]{3,12}$/);
    }
  });

  it('maps the 1,579 catalogue forms to their species, and each species to its default form', () => {
    const forms = [...speciesTable.formSpecies.keys()].map(Number);
    expect(forms).toHaveLength(1579);
    expect(forms.sort((a, b) => a - b)).toEqual([
      ...Array.from({ length: 1025 }, (_, i) => i + 1),
      ...Array.from({ length: 554 }, (_, i) => 10001 + i),
    ]);
    for (let id = 1; id <= 1025; id++) expect(speciesTable.formSpecies.get(String(id))).toBe(id);
    expect(speciesTable.formSpecies.get('10001')).toBe(201);
    expect(speciesTable.formSpecies.get('10554')).toBe(678);

    const formsPer = new Map<number, number>();
    for (const species of speciesTable.formSpecies.values()) formsPer.set(species, (formsPer.get(species) ?? 0) + 1);
    expect(formsPer.get(869)).toBe(64);
    expect(formsPer.get(201)).toBe(28);
    expect([...formsPer.values()].filter((n) => n > 1)).toHaveLength(249);

    expect(speciesTable.defaultForm.size).toBe(1025);
    for (let id = 1; id <= 1025; id++) expect(speciesTable.defaultForm.get(String(id))).toBe(id === 716 ? 10132 : id);
    expect(speciesTable.formSpecies.get('10132')).toBe(716);
    expect(speciesTable.formSpecies.get('99999')).toBeUndefined();
  });

  it('keys every name uniquely, 3 to 12 characters, with ♀ and ♂ as F and M', () => {
    const keys = speciesIndex.names.map((n) => n.key);
    expect(new Set(keys).size).toBe(1025);
    expect(Math.min(...keys.map((k) => k.length))).toBe(3);
    expect(Math.max(...keys.map((k) => k.length))).toBe(12);
    expect(keys.filter((k) => k.length <= 6)).toHaveLength(229);
    const keyOf = (id: number) => speciesIndex.names[id - 1].key;
    expect([29, 32, 122, 83, 250, 772, 669].map(keyOf)).toEqual([
      'NIDORANF',
      'NIDORANM',
      'MRMIME',
      'FARFETCHD',
      'HOOH',
      'TYPENULL',
      'FLABEBE',
    ]);
  });

  it('reads a damaged data file as far as it goes, never failing', () => {
    const table = readSpeciesTable(
      JSON.stringify({
        names: [{ speciesId: 1, name: 'Bulbasaur' }, { speciesId: 'x', name: 'Bad' }, null, { speciesId: 2, name: '' }],
        formSpecies: { '1': 1, constructor: 5, '2': 'two', '3.5': 3 },
        defaultForm: [],
      }),
      new Map(),
    );
    expect(table.names).toEqual([{ speciesId: 1, name: 'Bulbasaur' }]);
    expect([...table.formSpecies]).toEqual([['1', 1]]);
    expect(table.defaultForm.size).toBe(0);
    expect(readSpeciesTable('{not json', new Map()).names).toEqual([]);
  });
});

describe('matchSpecies', () => {
  it.each([
    // Exact, and how the text is written makes no difference.
    ['PIDGEY', 16],
    ['pidgey', 16],
    ['Pidgey!', 16],
    ['  PIDGEY  ', 16],
    ['MR MIME', 122],
    ['Mr. Mime', 122],
    ["Farfetch'd", 83],
    ['Flabebe', 669],
    ['HO OH', 250],
    ['TAPU KOKO', 785],
    ['TAPUKOKO', 785],
    ['\u0420I\u041A\u0410\u0421\u041DU', 25],
    // Nidoran needs its sign read as a letter; a sign itself is deleted, leaving a tie.
    ['NIDORAN', null],
    ['Nidoran\u2640', null],
    ['NIDORAN F', 29],
    ['NIDORAN M', 32],
    // The closest name wins outright; a stray last character costs only a half.
    ['PORYGON', 137],
    ['PORYGONX', 137],
    ['PORYGON 2', 233],
    ['MEWS', 151],
    ['ABRAS', 63],
    ['PIDGEOTT', 18],
    // Ties, lengths and limits.
    ['LATIUS', null],
    ['LATI0S', null],
    ['BULBASAURXX', null],
    ['BULBASAURX', 1],
    ['BULBASAR', 1],
    ['MU', null],
    ['', null],
    ['WILD PIDGEY', null],
    ['APPEARED', null],
  ])('%j gives %s', (text, id) => {
    expect(matchSpecies(text, speciesIndex)).toBe(id);
  });

  it('gives the unique best match whatever the order of the index', () => {
    const reversed = buildSpeciesIndex([...speciesTable.names].reverse());
    for (const text of ['PORYGON', 'PORYGONX', 'NIDORAN', 'LATIUS', 'MEWS', 'PIDGEOTT', 'RATTATA', 'CHARMANDR']) {
      expect(matchSpecies(text, reversed)).toBe(matchSpecies(text, speciesIndex));
    }
  });

  it('a tie below a better candidate does not matter', () => {
    const index = buildSpeciesIndex([
      { speciesId: 1, name: 'Abcdeg' },
      { speciesId: 2, name: 'Abcdef' },
      { speciesId: 3, name: 'Abcdeh' },
    ]);
    expect(matchSpecies('ABCDEF', index)).toBe(2);
    expect(matchSpecies('ABCDEX', index)).toBeNull();
  });
});
