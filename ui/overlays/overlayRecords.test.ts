import { describe, expect, it } from 'vitest';
import {
  obsSourceSize,
  overlayFromRow,
  overlayLink,
  overlayPreviewLink,
  overlayRowValues,
  overlaysFromRows,
  overlaySize,
  keepActiveHuntIds,
  nextOverlayName,
  readOverlaySettings,
  type OverlaySettings,
} from './overlayRecords';

const ids = [
  '6f1c2d3e-4a5b-4c6d-8e7f-001122334455',
  '6f1c2d3e-4a5b-4c6d-8e7f-001122334456',
  '6f1c2d3e-4a5b-4c6d-8e7f-001122334457',
  '6f1c2d3e-4a5b-4c6d-8e7f-001122334458',
  '6f1c2d3e-4a5b-4c6d-8e7f-001122334459',
];

const row = (fields: Record<string, unknown> = {}) => ({
  id: '3f2a9c1e-0000-4000-8000-000000000001',
  token: 'tok-en_1',
  name: 'Main',
  follow: 'hunts',
  hunt_ids: [ids[0]],
  arrange: 'row',
  layout: 'card',
  design: 'fire',
  color: null,
  sprite_shiny: false,
  show_sprite: true,
  show_name: true,
  show_odds: false,
  show_chance: true,
  show_others: true,
  ...fields,
});

const fallback: OverlaySettings = {
  name: 'Overlay',
  follow: 'latest',
  huntIds: [],
  arrange: 'column',
  layout: 'row',
  design: 'classic',
  color: null,
  spriteShiny: true,
  showSprite: true,
  showName: true,
  showOdds: true,
  showChance: true,
  showOthers: false,
};

describe('reading an overlay row', () => {
  it('reads every column into its setting, in order', () => {
    expect(overlayFromRow(row({ name: '  Main  ' }))).toEqual({
      id: '3f2a9c1e-0000-4000-8000-000000000001',
      token: 'tok-en_1',
      config: {
        name: 'Main',
        follow: 'hunts',
        huntIds: [ids[0]],
        arrange: 'row',
        layout: 'card',
        design: 'fire',
        color: null,
        spriteShiny: false,
        showSprite: true,
        showName: true,
        showOdds: false,
        showChance: true,
        showOthers: true,
      },
    });
  });

  it.each([
    ['a name blank after trimming', { name: '   ' }],
    ['a name of 41 characters', { name: 'x'.repeat(41) }],
    ['no name', { name: undefined }],
    ['an unknown layout', { layout: 'grid' }],
  ])('falls back to a plain overlay named "Overlay", following the latest hunt, stacked, for %s', (_, fields) => {
    expect(overlayFromRow(row(fields))?.config).toEqual(fallback);
  });

  it.each([
    ['an unknown design reads as classic', { design: 'neon' }, { design: 'classic' }],
    ['a colour in upper case reads lower-cased', { color: '#F2C23A' }, { color: '#f2c23a' }],
    ['a colour of five digits reads as none', { color: '#f2c23' }, { color: null }],
    ['a colour without "#" reads as none', { color: 'f2c230' }, { color: null }],
    ['a missing show_name reads as not shown', { show_name: undefined }, { showName: false }],
    ['a missing sprite_shiny reads as shiny', { sprite_shiny: undefined }, { spriteShiny: true }],
    ['any follow but "hunts" reads as latest', { follow: 'Hunts' }, { follow: 'latest' }],
    ['any arrangement but "row" reads as column', { arrange: 'ROW' }, { arrange: 'column' }],
    ['a name of 40 characters is kept', { name: 'x'.repeat(40) }, { name: 'x'.repeat(40) }],
  ])('%s', (_, fields, want) => {
    expect(overlayFromRow(row(fields))?.config).toMatchObject(want);
  });

  it('keeps the first 4 distinct valid hunt ids, lower-cased, in order', () => {
    const stored = [ids[0].toUpperCase(), 'not-a-uuid', ids[1], ids[0], ids[2], ids[3], ids[4]];
    expect(overlayFromRow(row({ hunt_ids: stored }))?.config.huntIds).toEqual(ids.slice(0, 4));
    expect(overlayFromRow(row({ hunt_ids: 'x' }))?.config.huntIds).toEqual([]);
  });

  it('skips list entries without an id and a token, and reads anything but a list as none', () => {
    expect(overlaysFromRows([row(), { ...row(), token: null }, null, row({ id: 'b' })]).map((o) => o.id)).toEqual([
      row().id,
      'b',
    ]);
    expect(overlaysFromRows({ data: [] })).toEqual([]);
  });

  it.each([null, [], 'Main', 7])('refuses settings that are not an object: %j', (value) => {
    expect(readOverlaySettings(value)).toBeNull();
  });
});

describe('writing settings into a row', () => {
  const settings = overlayFromRow(row({ design: 'badge', color: '#f2c230' }))!.config;

  it('writes every setting and the time, and keeps the colour for the badge design only', () => {
    const now = Date.UTC(2026, 11, 16, 10, 0, 0);
    expect(overlayRowValues(settings, now)).toEqual({
      name: 'Main',
      follow: 'hunts',
      hunt_ids: [ids[0]],
      arrange: 'row',
      layout: 'card',
      design: 'badge',
      color: '#f2c230',
      sprite_shiny: false,
      show_sprite: true,
      show_name: true,
      show_odds: false,
      show_chance: true,
      show_others: true,
      updated_at: '2026-12-16T10:00:00.000Z',
    });
    expect(overlayRowValues({ ...settings, design: 'ghost' }, now).color).toBeNull();
  });
});

describe('sizes', () => {
  it.each([
    ['card', 'row', 3, { width: 1080, height: 440 }],
    ['card', 'column', 0, { width: 360, height: 440 }],
    ['row', 'row', 3, { width: 1920, height: 200 }],
    ['count', 'column', 2, { width: 480, height: 320 }],
    ['sprite', 'row', 1, { width: 320, height: 320 }],
  ] as const)('overlaySize of layout %s arranged %s for %d hunts', (layout, arrange, n, want) => {
    expect(overlaySize({ layout, arrange }, n)).toEqual(want);
  });

  it.each([
    [
      { width: 640, height: 200 },
      { width: 656, height: 216 },
    ],
    [
      { width: 700, height: 191 },
      { width: 716, height: 208 },
    ],
    [
      { width: 640.5, height: 200 },
      { width: 658, height: 216 },
    ],
    [{ width: 0, height: 200 }, null],
    [{ width: 640, height: -1 }, null],
    [{ width: NaN, height: 200 }, null],
  ])('obsSourceSize of %o is %o', (measured, want) => {
    expect(obsSourceSize(measured)).toEqual(want);
  });
});

describe('names, hunts and links', () => {
  it.each([
    [[], 'Main'],
    [['Main'], 'Overlay 2'],
    [['Main', 'Overlay 3'], 'Overlay 2'],
    [['Overlay 2'], 'Overlay 3'],
    [['Main', 'Overlay 2', 'Overlay 3'], 'Overlay 4'],
    [['Main', 'overlay 2'], 'Overlay 2'],
  ])('nextOverlayName of %j is %s', (names, want) => {
    expect(nextOverlayName(names)).toBe(want);
  });

  it('keeps the ids that are in the set, in list order', () => {
    expect(keepActiveHuntIds([ids[2], ids[0], ids[1]], new Set([ids[1], ids[2]]))).toEqual([ids[2], ids[1]]);
  });

  it('links the overlay by its token, and its preview with ?preview=1', () => {
    expect(overlayLink('abc_-9', 'https://velmora.example')).toBe('https://velmora.example/overlay/abc_-9');
    expect(overlayPreviewLink('abc_-9', 'https://velmora.example')).toBe(
      'https://velmora.example/overlay/abc_-9?preview=1',
    );
  });
});
