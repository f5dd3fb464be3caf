// Matching on lines read by the real recogniser (src/text, Tesseract 5) from synthetic game
// screens: fixtures/ocrLines.json, made by fixtures/record-ocr-lines.py.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { learnPhrases, type TextFrame } from './learnPhrases';
import { matchPhrase } from './phrases';
import { locatePokemonBox, readingProfileFor } from './profiles';
import { speciesIndex } from './speciesTable';
import type { OcrLine } from './textMatch';
import type { Box } from '../../model/watchSettings';

interface TextLine {
  text: string;
  x: number;
  y: number;
  w: number;
  h: number;
  confidence: number;
}

const recorded: Record<string, TextLine[]> = JSON.parse(
  readFileSync(new URL('../fixtures/ocrLines.json', import.meta.url), 'utf8'),
);
/** A screen's lines as the capture client keeps them. */
const screen = (name: string): OcrLine[] =>
  recorded[name]
    .filter((l) => l.text.trim() !== '')
    .map((l) => ({ text: l.text, box: { x: l.x, y: l.y, w: l.w, h: l.h }, confidence: l.confidence }));

const frlg = readingProfileFor('firered-leafgreen')!;
const phraseOf = (id: string) => frlg.phrases.find((p) => p.id === id)!;
const gamePicture = 320 / 222;
const widePicture = 320 / 180;

describe('recorded readings of game screens', () => {
  it.each([
    ['battle', 'frlg-wild', 16],
    ['battle-rattata', 'frlg-wild', 19],
    ['battle-16x9', 'frlg-wild', 16],
    ['battle-level', 'frlg-wild', 16],
    ['battle-wrapped', 'frlg-wild', 16],
    ['wild-mr-mime', 'frlg-wild', 122],
    ['wild-farfetchd', 'frlg-wild', 83],
    ['wild-porygon2', 'frlg-wild', 233],
    ['gift', 'frlg-gift', 1],
  ])('%s shows %s naming species %i', (name, phrase, id) => {
    expect(matchPhrase(phraseOf(phrase), screen(name), speciesIndex)).toEqual({ speciesId: id });
  });

  it('tells the title screen by its reset phrase, and matches nothing where a phrase is not shown', () => {
    expect(matchPhrase(phraseOf('frlg-reset'), screen('title'), speciesIndex)).toEqual({ speciesId: null });
    expect(matchPhrase(phraseOf('frlg-reset'), screen('battle'), speciesIndex)).toBeNull();
    expect(matchPhrase(phraseOf('frlg-wild'), screen('what-will'), speciesIndex)).toBeNull();
    expect(matchPhrase(phraseOf('frlg-gift'), screen('battle'), speciesIndex)).toBeNull();
    // The male sign comes back as a letter that is neither F nor M: Nidoran stays unread.
    expect(matchPhrase(phraseOf('frlg-wild'), screen('wild-nidoran'), speciesIndex)).toBeNull();
  });

  it('places the species picture from the recognised anchor lines', () => {
    const near = (box: Box | null, expected: Box) => {
      expect(box).not.toBeNull();
      for (const key of ['x', 'y', 'w', 'h'] as const) expect(Math.abs(box![key] - expected[key])).toBeLessThan(0.01);
    };
    const view = (id: string) => frlg.views.find((v) => v.id === id)!;
    const aspects = (picture: number) => ({ picture, game: frlg.aspect });
    near(locatePokemonBox(view('battle'), screen('battle'), speciesIndex, aspects(gamePicture)), {
      x: 0.574,
      y: 0.15,
      w: 0.295,
      h: 0.35,
    });
    near(locatePokemonBox(view('battle'), screen('battle-16x9'), speciesIndex, aspects(widePicture)), {
      x: 0.5601,
      y: 0.15,
      w: 0.2396,
      h: 0.35,
    });
    near(locatePokemonBox(view('summary'), screen('summary'), speciesIndex, aspects(gamePicture)), {
      x: 0.143,
      y: 0.18,
      w: 0.222,
      h: 0.29,
    });
    expect(locatePokemonBox(view('summary'), screen('battle'), speciesIndex, aspects(gamePicture))).toBeNull();
  });

  it('learns the battle phrases from recorded readings around three counts', () => {
    // Each count at 20, 35 and 50 s: the battle intro 2.5 s to 0.5 s before it (a Rattata at the
    // second), then the command prompt until 3 s after; nothing on screen otherwise.
    const marks = [20_000, 35_000, 50_000];
    const frames: TextFrame[] = [];
    for (let at = 0; at <= 55_000; at += 250) {
      const mark = marks.find((m) => at >= m - 2500 && at <= m + 3000);
      const since = mark === undefined ? null : at - mark;
      const name =
        since === null
          ? null
          : since <= -500
            ? mark === marks[1]
              ? 'battle-rattata'
              : 'battle'
            : since >= -400
              ? 'what-will'
              : null;
      frames.push({ at, lines: name ? screen(name) : [] });
    }
    expect(learnPhrases(frames, marks, speciesIndex)).toEqual([
      { template: 'WILD {pokemon} APPEARED', speciesIds: [16, 19, 16] },
      { template: 'WHAT WILL RED DO', speciesIds: [null, null, null] },
    ]);
  });
});
