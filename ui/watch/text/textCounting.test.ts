import { describe, expect, it } from 'vitest';
import { speciesTable } from './speciesTable';
import {
  confirmRead,
  endsWithName,
  primedTextDetector,
  routeSpecies,
  stepTextDetector,
  type TextDetectorState,
} from './textCounting';
import type { OcrLine } from './textMatch';

/**
 * Runs the detector over a timeline: each entry is the time and what is on screen then ("P" the
 * phrase, "R" the reset phrase, "-" nothing), sampled every 100 ms until the next entry.
 */
function countsOver(
  timeline: [number, 'P' | 'R' | '-'][],
  rules: { cooldownMs: number; oncePerReset: boolean },
  start = primedTextDetector(false),
) {
  let state: TextDetectorState = start;
  const counted: number[] = [];
  for (let i = 0; i < timeline.length - 1; i++) {
    const [from, shows] = timeline[i];
    for (let now = from; now < timeline[i + 1][0]; now += 100) {
      const step = stepTextDetector(state, shows === 'P' ? { speciesId: 16 } : null, now, rules, shows === 'R');
      state = step.state;
      if (step.counted) counted.push(now);
    }
  }
  return counted;
}

const wild = { cooldownMs: 3000, oncePerReset: false };
const gift = { cooldownMs: 3000, oncePerReset: true };

describe('the text detector', () => {
  it.each([
    [
      'once per appearance',
      [
        [0, 'P'],
        [10_000, '-'],
        [12_500, 'P'],
        [13_000, '-'],
        [16_000, 'P'],
        [17_000, '-'],
      ],
      wild,
      [0, 12_500, 16_000],
    ],
    [
      'not before it was gone 2 s',
      [
        [0, 'P'],
        [1000, '-'],
        [2900, 'P'],
        [4000, '-'],
      ],
      wild,
      [0],
    ],
    [
      'a showing that begins within the cooldown is never counted',
      [
        [0, 'P'],
        [500, '-'],
        [2500, 'P'],
        [4000, '-'],
        [7000, 'P'],
        [7100, '-'],
      ],
      { cooldownMs: 4000, oncePerReset: false },
      [0, 7000],
    ],
    [
      'a gift once, and again only after the reset phrase',
      [
        [0, 'P'],
        [1000, '-'],
        [5000, 'P'],
        [6000, 'R'],
        [7000, '-'],
        [10_000, 'P'],
        [11_000, '-'],
      ],
      gift,
      [0, 10_000],
    ],
    [
      'a gift again after 5 minutes without a reset',
      [
        [0, 'P'],
        [1000, '-'],
        [299_000, 'P'],
        [299_500, '-'],
        [302_000, 'P'],
        [303_000, '-'],
      ],
      gift,
      [0, 302_000],
    ],
  ] as const)('%s', (_, timeline, rules, expected) => {
    expect(countsOver(timeline as unknown as [number, 'P' | 'R' | '-'][], rules)).toEqual(expected);
  });

  it('counts nothing on a phrase already showing when it was primed', () => {
    expect(
      countsOver(
        [
          [0, 'P'],
          [5000, '-'],
        ],
        wild,
        primedTextDetector(true),
      ),
    ).toEqual([]);
  });
});

describe('the trailing-name check', () => {
  const reading = (): OcrLine[] => [
    { text: 'Wild PIDGEY appeared!', box: { x: 0, y: 0, w: 1, h: 0.1 }, confidence: 1 },
  ];

  it('lets a match through once two readings name the same species, and keeps the decision per reading', () => {
    const [a, b, c, d] = [reading(), reading(), reading(), reading()];
    let stored = confirmRead(null, { speciesId: 16 }, a);
    expect(stored.match).toBeNull();
    expect(confirmRead(stored.stored, { speciesId: 16 }, a).match).toBeNull(); // the same reading again
    stored = confirmRead(stored.stored, { speciesId: 19 }, b); // another name: start again
    expect(stored.match).toBeNull();
    stored = confirmRead(stored.stored, { speciesId: 19 }, c);
    expect(stored.match).toEqual({ speciesId: 19 });
    expect(confirmRead(stored.stored, { speciesId: 19 }, c).match).toEqual({ speciesId: 19 });
    expect(confirmRead(stored.stored, null, d)).toEqual({ match: null, stored: null });
  });

  it.each([
    ['Wild {pokemon} appeared!', false],
    ['{word} received the {POKEMON}!? ', true],
    ['Go! {pokemon}.', true],
    ['{pokemon}s', false],
  ])('%j ends with the name: %s', (template, expected) => {
    expect(endsWithName(template)).toBe(expected);
  });
});

describe('routing a species', () => {
  // Pidgey hunt (form 16); Rattata is species 19; form 10001 belongs to species 201 (Unown).
  const hunt = (tallies: number[]) => ({ formId: 16, tallies });
  it.each([
    ['no species read', null, hunt([]), true, { to: 'hunt' }],
    ['the hunt’s species', 16, hunt([19]), true, { to: 'hunt' }],
    ['a tallied form of the species', 201, hunt([19, 10001]), true, { to: 'tally', formId: 10001 }],
    ['a new species', 19, hunt([]), true, { to: 'track', formId: 19 }],
    ['a new species with 8 tallied', 19, hunt([1, 2, 3, 4, 5, 6, 7, 8]), true, { to: 'ignore', reason: 'full' }],
    ['a new species without auto-tracking', 19, hunt([]), false, { to: 'ignore', reason: 'not-tracked' }],
    ['a species the table does not know', 5000, hunt([]), true, { to: 'ignore', reason: 'not-tracked' }],
  ])('%s', (_, speciesId, h, autoTrack, route) => {
    expect(routeSpecies(speciesId, h, speciesTable, autoTrack)).toEqual(route);
  });
});
