// Turning recognised screen text into comparable text: normalising a line, joining a line with the
// one stacked just below it, species-name keys and the edit distance. Pure; nothing is stored.
import type { Box } from '../../model/watchSettings';

/** One line of recognised text as the web layer keeps it (blank lines already dropped). */
export interface OcrLine {
  text: string;
  box: Box;
  confidence: number;
}

/**
 * Capital letters of other scripts that recognition returns in place of Latin capitals, with the
 * Latin letter each stands for.
 */
export const lookAlikeLetters: ReadonlyMap<string, string> = new Map([
  // Cyrillic
  ['\u0410', 'A'],
  ['\u0412', 'B'],
  ['\u0415', 'E'],
  ['\u041A', 'K'],
  ['\u041C', 'M'],
  ['\u041D', 'H'],
  ['\u041E', 'O'],
  ['\u0420', 'P'],
  ['\u0421', 'C'],
  ['\u0422', 'T'],
  ['\u0425', 'X'],
  ['\u0423', 'Y'],
  ['\u0406', 'I'],
  ['\u0408', 'J'],
  ['\u0405', 'S'],
  // Greek
  ['\u0391', 'A'],
  ['\u0392', 'B'],
  ['\u0395', 'E'],
  ['\u0397', 'H'],
  ['\u0399', 'I'],
  ['\u039A', 'K'],
  ['\u039C', 'M'],
  ['\u039D', 'N'],
  ['\u039F', 'O'],
  ['\u03A1', 'P'],
  ['\u03A4', 'T'],
  ['\u03A7', 'X'],
  ['\u03A5', 'Y'],
  ['\u0396', 'Z'],
]);

const lookAlikePattern = new RegExp(`[${[...lookAlikeLetters.keys()].join('')}]`, 'g');
const combiningMarks = /[\u0300-\u036f]/g;
const outsideNormalised = /[^A-Z0-9 '!?.,-]/g;
const spaceRuns = / {2,}/g;
const outsideKey = /[^A-Z0-9]/g;

/**
 * The text as capitals A–Z, digits, single spaces and the marks ' ! ? . , - only. Look-alike
 * capitals of other scripts become Latin letters, accents and full-width forms come off, and
 * line breaks are deleted (so the words either side of one run together).
 */
export function normaliseText(text: string): string {
  return text
    .toUpperCase()
    .replace(lookAlikePattern, (c) => lookAlikeLetters.get(c) ?? c)
    .normalize('NFKD')
    .replace(combiningMarks, '')
    .replace(outsideNormalised, '')
    .replace(spaceRuns, ' ')
    .trim();
}

/** The species-name key of a text: its normalised text with only A–Z and 0–9 left. */
export function nameKey(text: string): string {
  return normaliseText(text).replace(outsideKey, '');
}

// Left edges this close (in fractions of the picture width) count as one column.
const sameColumn = 0.03;
// Fractions come out of arithmetic on the recogniser's pixels; a hair over the limit is still on it.
const slack = 1e-9;

/** B lies just below A and starts in the same column, so the two may be one wrapped text. */
function stackedBelow(a: Box, b: Box): boolean {
  return b.y > a.y && b.y - (a.y + a.h) < 1.5 * a.h && Math.abs(a.x - b.x) <= sameColumn + slack;
}

/**
 * The normalised texts to try for one reading: each line's own text first, in the order given,
 * then the text of every pair of lines where the second sits just below the first in the same
 * column (a name or phrase the game wrapped onto two lines). Empty texts are left out.
 */
export function candidateTexts(lines: readonly OcrLine[]): string[] {
  const texts = lines.map((line) => normaliseText(line.text));
  lines.forEach((a, i) => {
    lines.forEach((b, j) => {
      if (i !== j && stackedBelow(a.box, b.box)) texts.push(normaliseText(`${a.text} ${b.text}`));
    });
  });
  return texts.filter((text) => text !== '');
}

/** Levenshtein distance (insertion, deletion and substitution cost 1), over UTF-16 units. */
export function editDistance(a: string, b: string): number {
  const row = new Array<number>(b.length + 1);
  for (let j = 0; j <= b.length; j++) row[j] = j;
  for (let i = 1; i <= a.length; i++) {
    let diagonal = row[0];
    row[0] = i;
    for (let j = 1; j <= b.length; j++) {
      const above = row[j];
      row[j] = Math.min(above + 1, row[j - 1] + 1, diagonal + (a.charCodeAt(i - 1) === b.charCodeAt(j - 1) ? 0 : 1));
      diagonal = above;
    }
  }
  return row[b.length];
}

/**
 * The edit distance when it is at most `limit`, else any number above `limit`; stops as soon as
 * every cell of a row is past the limit.
 */
export function editDistanceWithin(a: string, b: string, limit: number): number {
  if (Math.abs(a.length - b.length) > limit) return limit + 1;
  const row = new Array<number>(b.length + 1);
  for (let j = 0; j <= b.length; j++) row[j] = j;
  for (let i = 1; i <= a.length; i++) {
    let diagonal = row[0];
    row[0] = i;
    let least = row[0];
    for (let j = 1; j <= b.length; j++) {
      const above = row[j];
      row[j] = Math.min(above + 1, row[j - 1] + 1, diagonal + (a.charCodeAt(i - 1) === b.charCodeAt(j - 1) ? 0 : 1));
      diagonal = above;
      if (row[j] < least) least = row[j];
    }
    if (least > limit) return limit + 1;
  }
  return row[b.length];
}
