import { describe, expect, it } from 'vitest';
import {
  decodeReference,
  encodeReference,
  presetOf,
  readBox,
  readShinyWatch,
  readTextRule,
  readWatchSettings,
} from './watchSettings';

const reference = encodeReference(new Uint8Array(3888).fill(7));
const box = { x: 0.1, y: 0.1, w: 0.2, h: 0.2 };
const region = (id: string, extra: Record<string, unknown> = {}) => ({ id, box, reference, ...extra });
const phrase = { id: 'p1', kind: 'wild', template: 'A wild {name} appeared!' };

describe('reading a stored watch', () => {
  it('refuses watches that cannot count anything', () => {
    const refused = [
      null,
      { kind: 'screen', source: 'window:12a', regions: [region('r')] },
      { kind: 'obs', source: 'x'.repeat(201), regions: [region('r')] },
      { kind: 'obs', source: '  ', regions: [region('r')] },
      { kind: 'obs', source: 'Game', regions: [region('r')], text: { phrase: { ...phrase, kind: 'shout' } } },
      { kind: 'obs', source: 'Game' },
    ];
    for (const stored of refused) expect(readWatchSettings(stored)).toBeNull();
  });

  it('keeps six regions with unique ids, numbering unnamed ones by what was kept', () => {
    const watch = readWatchSettings({
      kind: 'obs',
      source: 'Game',
      regions: [
        region('a', { name: '   ' }),
        region('a'),
        region('b', { name: 'x'.repeat(40), enabled: false, countsFor: 2.5 }),
        region('c', { countsFor: 10 }),
        region('bad', { reference: reference.replace('B', '-') }),
        region('d'),
        region('e'),
        region('f'),
        region('g'),
      ],
      threshold: 0.5,
      cooldownMs: 60_000,
    })!;
    expect(watch.regions.map((r) => [r.id, r.name, r.enabled, r.countsFor])).toEqual([
      ['a', 'Box 1', true, null],
      ['b', 'x'.repeat(30), false, null],
      ['c', 'Box 3', true, 10],
      ['d', 'Box 4', true, null],
      ['e', 'Box 5', true, null],
      ['f', 'Box 6', true, null],
    ]);
    expect(watch.threshold).toBe(0.1);
    expect(watch.cooldownMs).toBe(60_000);
  });

  it('reads the legacy single box, the shiny box and the text rule', () => {
    const watch = readWatchSettings({
      kind: 'screen',
      source: 'display:1',
      label: 'Screen',
      box,
      reference,
      shiny: { box, level: 'wild' },
      text: { phrase, autoTrack: 'no' },
      cooldownMs: 499,
    })!;
    expect(watch.regions.map((r) => [r.id, r.name])).toEqual([['box-1', 'Box 1']]);
    expect(watch.shiny).toEqual({ box, level: 'recommended' });
    expect(watch.text).toEqual({ phrase, autoTrack: true });
    expect(watch.label).toBe('Screen');
    expect(watch.cooldownMs).toBe(3000);
  });

  it('reads a watch by text alone, keeps a label only for screen watches and pauses only on true', () => {
    const textOnly = readWatchSettings({
      kind: 'obs',
      source: 'Game',
      label: 'Window',
      text: { phrase },
      paused: 'true',
    })!;
    expect(textOnly).toMatchObject({ regions: [], label: null, paused: false, text: { phrase, autoTrack: true } });
    const screen = (label: unknown) =>
      readWatchSettings({
        kind: 'screen',
        source: 'window:7',
        regions: [region('r')],
        text: null,
        label,
        paused: true,
      })!;
    expect(screen('')).toMatchObject({ label: '', text: null, paused: true });
    expect(screen('x'.repeat(200)).label).toHaveLength(200);
    expect(screen('x'.repeat(201)).label).toBeNull();
    expect(screen(7).label).toBeNull();
  });

  it('refuses a text rule that breaks the phrase rules', () => {
    const rule = (over: Record<string, unknown>, extra: Record<string, unknown> = {}) =>
      readTextRule({ phrase: { ...phrase, ...over }, ...extra });
    for (const bad of [
      { id: '' },
      { id: 'x'.repeat(61) },
      { id: 5 },
      { kind: 'Wild' },
      { template: ' \t ' },
      { template: 'x'.repeat(201) },
    ]) {
      expect(rule(bad)).toBeNull();
    }
    expect(readTextRule({ phrase: 'Wild {pokemon} appeared!' })).toBeNull();
    expect(rule({ id: 'x'.repeat(60), kind: 'reset', template: 'x'.repeat(200) }, { autoTrack: false })).toEqual({
      phrase: { id: 'x'.repeat(60), kind: 'reset', template: 'x'.repeat(200) },
      autoTrack: false,
    });
  });

  it('checks boxes and references exactly', () => {
    expect(readBox({ x: 0.5, y: 0, w: 0.50005, h: 1 })).not.toBeNull();
    expect(readBox({ x: 0.5, y: 0, w: 0.6, h: 1 })).toBeNull();
    expect(readBox({ x: 0.5, y: 0, w: 0, h: 1 })).toBeNull();
    expect(decodeReference(reference)).toHaveLength(3888);
    expect(decodeReference(encodeReference(new Uint8Array(3887)))).toBeNull();
    expect(decodeReference(encodeReference(new Uint8Array(3889)))).toBeNull();
    expect(decodeReference(reference.slice(0, -1) + '_')).toBeNull();
  });
});

describe('reading stored numbers and the shiny box', () => {
  const watchWith = (extra: Record<string, unknown>) =>
    readWatchSettings({ kind: 'obs', source: 'Game', regions: [region('r', extra)], ...extra })!;

  it('reads countsFor only as a whole form id', () => {
    const cases: [unknown, number | null][] = [
      [0, null],
      [-3, null],
      [2.5, null],
      ['5', null],
      [2 ** 53, null],
      [25, 25],
    ];
    for (const [stored, read] of cases) expect(watchWith({ countsFor: stored }).regions[0].countsFor).toBe(read);
  });

  it('keeps the threshold and cooldown inside their bounds, else the defaults', () => {
    const cases: [unknown, unknown, number, number][] = [
      [0, 499, 0.1, 3000],
      [0.5, 60_001, 0.1, 3000],
      ['0.2', '4000', 0.1, 3000],
      [0.49, 500, 0.49, 500],
      [0.01, 60_000, 0.01, 60_000],
    ];
    for (const [threshold, cooldownMs, t, c] of cases) {
      const watch = watchWith({ threshold, cooldownMs });
      expect([watch.threshold, watch.cooldownMs]).toEqual([t, c]);
    }
  });

  it('drops a shiny value without a readable box', () => {
    expect(readShinyWatch({ level: 'careful' })).toBeNull();
    expect(readShinyWatch({ box: { ...box, w: 0 }, level: 'careful' })).toBeNull();
    expect(readShinyWatch({ box, level: 'relaxed' })).toEqual({ box, level: 'relaxed' });
  });
});

describe('matching presets', () => {
  it('names the preset within a millionth of its threshold and at its exact cooldown', () => {
    expect(presetOf(0.1000000001, 3000)).toBe('recommended');
    expect(presetOf(0.16, 2000)).toBe('loose');
    expect(presetOf(0.05, 4000)).toBe('strict');
    expect(presetOf(0.1, 2500)).toBe('custom');
    expect(presetOf(0.101, 3000)).toBe('custom');
  });
});
