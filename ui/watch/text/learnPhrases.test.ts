import { describe, expect, it } from 'vitest';
import { learnPhrases, linePattern, patternsAlike, wordSlotCount, type TextFrame } from './learnPhrases';
import { speciesIndex } from './speciesTable';
import type { OcrLine } from './textMatch';

// A recording: a reading every 250 ms from 0 to 55 s, three counts 15 s apart (20, 35 and 50 s),
// so the first 10 s lie outside every count's window. `show` says what the message box holds at a
// time relative to a mark whose window holds it; the player's name RED sits alone in a corner
// throughout.
const marks = [20_000, 35_000, 50_000];
const messageBox = { x: 0.03, y: 0.733, w: 0.6, h: 0.1 };
const corner = { x: 0.8, y: 0.05, w: 0.1, h: 0.05 };
const lineAt = (text: string, box = messageBox): OcrLine => ({ text, box, confidence: 0.9 });

type Show = (sinceMark: number, mark: number) => string | null;

function record(
  show: Show,
  options: { outside?: (at: number) => string | null; marks?: readonly number[] } = {},
): TextFrame[] {
  const counted = options.marks ?? marks;
  const frames: TextFrame[] = [];
  for (let at = 0; at <= counted[counted.length - 1] + 5000; at += 250) {
    const lines = [lineAt('RED', corner)];
    const near = counted.filter((m) => at >= m - 10_000 && at <= m + 5000);
    const text =
      near.length > 0 ? (near.map((m) => show(at - m, m)).find((t) => t) ?? null) : (options.outside?.(at) ?? null);
    if (text) lines.push(lineAt(text));
    frames.push({ at, lines });
  }
  return frames;
}

const during =
  (from: number, to: number, text: string | ((mark: number) => string)): Show =>
  (since, mark) =>
    since >= from && since <= to ? (typeof text === 'string' ? text : text(mark)) : null;
const either =
  (...shows: Show[]): Show =>
  (since, mark) => {
    for (const show of shows) {
      const text = show(since, mark);
      if (text) return text;
    }
    return null;
  };

const battleLine = during(-2500, -500, (mark) => `Wild ${mark === marks[1] ? 'RATTATA' : 'PIDGEY'} appeared!`);
const whatWill = during(-400, 3000, 'What will RED do?');

describe('learnPhrases', () => {
  it('offers the lines shown once per count, earliest first, with slots for names', () => {
    expect(learnPhrases(record(either(battleLine, whatWill)), marks, speciesIndex)).toEqual([
      { template: 'WILD {pokemon} APPEARED', speciesIds: [16, 19, 16] },
      { template: 'WHAT WILL {word} DO', speciesIds: [null, null, null] },
    ]);
  });

  it('names the species of the showing nearest each count when counts come quicker than the window', () => {
    // Counts 7.5 s apart: each count's window also holds the previous encounter's battle line.
    const quick = [20_000, 27_500, 35_000];
    const names = ['PIDGEY', 'RATTATA', 'PIDGEY'];
    const battle = during(-2500, -500, (mark) => `Wild ${names[quick.indexOf(mark)]} appeared!`);
    expect(learnPhrases(record(battle, { marks: quick }), quick, speciesIndex)).toEqual([
      { template: 'WILD {pokemon} APPEARED', speciesIds: [16, 19, 16] },
    ]);
  });

  it('ranks by the showing nearest each count, not by which line showed first', () => {
    // What will RED do? flashes up 9 s before each count, then shows again just after it.
    const early = either(during(-9000, -8750, 'What will RED do?'), during(1000, 2000, 'What will RED do?'));
    expect(learnPhrases(record(either(early, battleLine)), marks, speciesIndex).map((s) => s.template)).toEqual([
      'WILD {pokemon} APPEARED',
      'WHAT WILL {word} DO',
    ]);
  });

  it('learns nothing from fewer than three marks, or when no line showed at every mark', () => {
    const frames = record(either(battleLine, whatWill));
    expect(learnPhrases(frames, marks.slice(0, 2), speciesIndex)).toEqual([]);
    expect(learnPhrases(frames, [], speciesIndex)).toEqual([]);
    const onlyTwice: Show = (since, mark) => (mark === marks[2] ? null : battleLine(since, mark));
    expect(learnPhrases(record(onlyTwice), marks, speciesIndex)).toEqual([]);
  });

  it.each([
    [
      'in more than a quarter of the readings between counts',
      (at: number) => (at <= 2750 ? 'Wild PIDGEY appeared!' : null),
      false,
    ],
    [
      'in more showings between counts than there are marks',
      (at: number) => ([1000, 3000, 5000, 7000].includes(at) ? 'Wild PIDGEY appeared!' : null),
      false,
    ],
    [
      'in as many showings between counts as there are marks',
      (at: number) => ([1000, 3000, 5000].includes(at) ? 'Wild PIDGEY appeared!' : null),
      true,
    ],
  ])('a line also shown %s is offered: %s', (_, outside, offered) => {
    const templates = learnPhrases(record(battleLine, { outside }), marks, speciesIndex).map((s) => s.template);
    expect(templates.includes('WILD {pokemon} APPEARED')).toBe(offered);
  });

  it('offers only the whole of a line the game writes out letter by letter', () => {
    const typed: Show = (since, mark) => {
      const name = mark === marks[1] ? 'RATTATA' : 'PIDGEY';
      if (since >= -3000 && since < -2750) return 'Wild PID';
      if (since >= -2750 && since < -2500) return `Wild ${name} app`;
      return since >= -2500 && since <= -500 ? `Wild ${name} appeared!` : null;
    };
    expect(learnPhrases(record(typed), marks, speciesIndex)).toEqual([
      { template: 'WILD {pokemon} APPEARED', speciesIds: [16, 19, 16] },
    ]);
  });

  it('writes {word} where one word changes from count to count, always in the same place', () => {
    const trainers = ['BOB', 'JIM', 'ANN'];
    const challenge = during(-2000, -500, (mark) => `TRAINER ${trainers[marks.indexOf(mark)]} wants to battle`);
    expect(learnPhrases(record(challenge), marks, speciesIndex)).toEqual([
      { template: 'TRAINER {word} WANTS TO BATTLE', speciesIds: [null, null, null] },
    ]);
    // A change in a different place at the third count is not the same line.
    const wandering = during(
      -2000,
      -500,
      (mark) =>
        ['TRAINER BOB wants to battle', 'TRAINER JIM wants to battle', 'TRAINER BOB wants to fight'][
          marks.indexOf(mark)
        ],
    );
    expect(learnPhrases(record(wandering), marks, speciesIndex)).toEqual([]);
  });

  it('keeps a common word as it stands when {word} would match more readings between counts', () => {
    const outside = (at: number) => (at % 1000 === 0 ? 'What will BLUE do?' : null);
    expect(learnPhrases(record(whatWill, { outside }), marks, speciesIndex)).toEqual([
      { template: 'WHAT WILL RED DO', speciesIds: [null, null, null] },
    ]);
  });

  it('offers one of two alike lines, the one with fewer {word} slots', () => {
    // WHAT WILL RED DO, and below it the same again with an O read as a zero.
    const twice = during(-400, 3000, 'What will RED do?');
    const frames = record(twice).map((frame) =>
      frame.lines.length > 1
        ? { ...frame, lines: [...frame.lines, lineAt('WHAT WILL RE0 DO', { ...corner, y: 0.4 })] }
        : frame,
    );
    expect(learnPhrases(frames, marks, speciesIndex).map((s) => s.template)).toEqual(['WHAT WILL RE0 DO']);
  });

  it('offers no template longer than a phrase may be', () => {
    const long = 'WORDS '.repeat(40).trim();
    const frames = record(either(battleLine, during(-400, 3000, long)));
    expect(learnPhrases(frames, marks, speciesIndex).map((s) => s.template)).toEqual(['WILD {pokemon} APPEARED']);
  });
});

describe('linePattern', () => {
  it.each([
    ['WILD PIDGEY APPEARED!', ['WILD', '{pokemon}', 'APPEARED'], 16],
    ['PIDGEY LV 5', ['{pokemon}', 'LV', '{n}'], 16],
    ['TAPU KOKO 12', ['{pokemon}', '{n}'], 785],
    ['MR. MIME AND PIDGEY', ['{pokemon}', 'AND', '{pokemon}'], 122],
    ['5 PIDGEY', ['{n}', '{pokemon}'], 16],
    ['LV5 RED', ['LV5', 'RED'], null],
    ['- ! -', [], null],
  ])('%j', (text, words, speciesId) => {
    expect(linePattern(text, speciesIndex)).toEqual({ words, speciesId, text });
  });
});

describe('patternsAlike and wordSlotCount', () => {
  it.each([
    [['WHAT', 'WILL', 'RED', 'DO'], ['WHAT', 'WILL', '{word}', 'DO'], true],
    [['WHAT', 'WILL', 'RED', 'DO'], ['WHAT', 'WILL', 'RE0', 'DO'], true],
    [['WHAT', 'WILL', 'RED', 'DO'], ['WHAT', 'WILL', 'BLUE', 'DO'], false],
    [['WHAT', 'WILL', 'RED', 'DO'], ['WHAT', 'WILL', 'RED'], false],
    [['{pokemon}', 'FLED'], ['{n}', 'FLED'], false],
    [['{pokemon}', 'FLED'], ['{word}', 'FLED'], true],
    [['{n}', 'FLED'], ['N', 'FLED'], false],
  ])('%j and %j: %s', (a, b, alike) => {
    expect(patternsAlike(a, b)).toBe(alike);
    expect(patternsAlike(b, a)).toBe(alike);
  });

  it('counts {word} slots only', () => {
    expect(wordSlotCount(['{word}', '{pokemon}', '{n}', 'WORD', '{word}'])).toBe(2);
  });
});
