// The hot paths of screen reading: species matching and phrase matching run on every tick of every
// text watch, the anchor fit on every grab of a text watch with a shiny box, the learner once per
// teach-a-line flow. Run: npx vitest bench --run watch/text/phrases.bench.ts
import { bench, describe } from 'vitest';
import { learnPhrases, type TextFrame } from './learnPhrases';
import { matchPhrase } from './phrases';
import { locatePokemonBox, readingProfileFor } from './profiles';
import { buildSpeciesIndex, matchSpecies } from './speciesMatch';
import { speciesIndex, speciesTable } from './speciesTable';
import type { OcrLine } from './textMatch';

const line = (text: string, x: number, y: number): OcrLine => ({
  text,
  box: { x, y, w: 0.5, h: 0.06 },
  confidence: 0.9,
});

// A busy reading: the battle line, the name box, a menu and some noise, 15 lines in all.
const reading: OcrLine[] = [
  line('PIDGEY Lv3', 0.07, 0.12),
  line('=', 0.6, 0.16),
  line('NM uf', 0.62, 0.43),
  line('FIGHT BAG', 0.6, 0.74),
  line('POKéMON RUN', 0.6, 0.84),
  ...Array.from({ length: 9 }, (_, i) => line(`noise ${i} lorem ipsum`, 0.3 + i * 0.02, 0.2 + i * 0.05)),
  line('Wild PIDGEY appeared!', 0.03, 0.733),
];
const wild = { id: 'frlg-wild', kind: 'wild' as const, template: 'Wild {pokemon} appeared!' };
const frlg = readingProfileFor('firered-leafgreen')!;

describe('species matching', () => {
  const texts = ['PIDGEY', 'PORYGONX', 'NIDORAN', 'TAPU KOKO', 'APPEARED', 'WILD PIDGEY', 'LORE IPSUM'];
  bench('matchSpecies, remembered answers', () => {
    for (const text of texts) matchSpecies(text, speciesIndex);
  });
  bench('matchSpecies, worked out afresh', () => {
    const fresh = buildSpeciesIndex(speciesTable.names);
    for (const text of texts) matchSpecies(text, fresh);
  });
});

describe('phrase matching', () => {
  bench('matchPhrase on a 15-line reading', () => {
    matchPhrase(wild, reading, speciesIndex);
  });
  bench('matchPhrase, a 200-character template that fails on a long line', () => {
    matchPhrase(
      { id: 'x', kind: 'wild', template: 'ABCDE {word} '.repeat(15) + 'ZZZZZ' },
      [line('ABCD E '.repeat(15) + 'Q', 0, 0)],
      speciesIndex,
    );
  });
  bench('locatePokemonBox, battle view', () => {
    locatePokemonBox(frlg.views[0], reading, speciesIndex, { picture: 16 / 9, game: frlg.aspect });
  });
});

describe('phrase learning', () => {
  // 440 readings: a minute between counts, then three counts 15 s apart, 15 lines each.
  const marks = [70_000, 85_000, 100_000];
  const frames: TextFrame[] = [];
  for (let at = 0; at <= 110_000; at += 250) {
    const near = marks.find((m) => at >= m - 2500 && at <= m - 500);
    frames.push({ at, lines: near ? reading : reading.slice(0, -1) });
  }
  bench('learnPhrases over 440 readings', () => {
    learnPhrases(frames, marks, buildSpeciesIndex(speciesTable.names));
  });
});
