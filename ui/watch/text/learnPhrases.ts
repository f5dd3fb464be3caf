// Learning an encounter phrase from the screen: given readings of the screen and the times at
// which the user counted encounters by hand (marks), find the lines that showed near every mark
// and seldom anywhere else, and turn them into phrase templates with slots, best first.
import { matchPhrase, textWords } from './phrases';
import { matchSpeciesKey, type SpeciesIndex } from './speciesMatch';
import { candidateTexts, editDistance, type OcrLine } from './textMatch';
import type { Phrase } from '../../model/watchSettings';

export const learnTiming = {
  /** How long a reading outside every mark's window is kept. */
  keepMs: 60_000,
  /** A mark's window runs from this long before the mark… */
  beforeMs: 10_000,
  /** …to this long after it. */
  afterMs: 5000,
  /** Marks needed before anything is learned. */
  marks: 3,
} as const;

// A single word that fills a whole line in this many readings is a common word (a player's name
// in a corner, say) and is written {word}.
const commonReadings = 5;
// Readings this close together belong to one showing of a line.
const showingGapMs = 1000;
// A suggestion may match at most this share of the readings outside the marks' windows.
const mostOutsideShare = 0.25;
const mostSuggestions = 6;
// A phrase's template is kept to this many UTF-16 units wherever it is stored.
const longestTemplate = 200;

/** One reading of the screen: when it finished and the lines it gave. */
export interface TextFrame {
  at: number;
  lines: readonly OcrLine[];
}

export interface LinePattern {
  /** The line's word keys, `{pokemon}` in place of each species name and `{n}` of each number. */
  words: string[];
  /** The first species read in the line, or null. */
  speciesId: number | null;
  /** The line's normalised text. */
  text: string;
}

export interface PhraseSuggestion {
  /** The template: its words joined by single spaces. */
  template: string;
  /** For each mark in order, the species read in the line at that mark, or null. */
  speciesIds: (number | null)[];
}

const pokemonSlot = '{pokemon}';
const wordSlot = '{word}';
const numberSlot = '{n}';
const isSlot = (word: string) => word === pokemonSlot || word === wordSlot || word === numberSlot;
const digitsOnly = /^[0-9]+$/;

/** The pattern of a normalised line: its words with species names and numbers made slots. */
export function linePattern(text: string, index: SpeciesIndex): LinePattern {
  const keys = textWords(text);
  const words: string[] = [];
  let speciesId: number | null = null;
  let i = 0;
  next: while (i < keys.length) {
    if (!digitsOnly.test(keys[i])) {
      for (let span = Math.min(3, keys.length - i); span >= 1; span--) {
        const found = matchSpeciesKey(keys.slice(i, i + span).join(''), index);
        if (found === null) continue;
        words.push(pokemonSlot);
        speciesId ??= found;
        i += span;
        continue next;
      }
    }
    words.push(digitsOnly.test(keys[i]) ? numberSlot : keys[i]);
    i += 1;
  }
  return { words, speciesId, text };
}

/** The number of `{word}` slots in a word list. */
export function wordSlotCount(words: readonly string[]): number {
  return words.filter((word) => word === wordSlot).length;
}

/**
 * Whether two word lists are the same phrase for an offer: the same length, and at every place
 * the same word, a `{word}` on either side, or two words (no slots) one edit apart.
 */
export function patternsAlike(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false;
  return a.every((word, i) => {
    const other = b[i];
    if (word === other || word === wordSlot || other === wordSlot) return true;
    return !isSlot(word) && !isSlot(other) && editDistance(word, other) <= 1;
  });
}

/** Start times of the showings of a line, given the times (ascending) of the readings that showed it. */
function showingsOf(times: readonly number[]): { start: number; end: number }[] {
  const showings: { start: number; end: number }[] = [];
  for (const at of times) {
    const last = showings[showings.length - 1];
    if (last && at - last.end <= showingGapMs) last.end = at;
    else showings.push({ start: at, end: at });
  }
  return showings;
}

/** A key seen in one mark's window. */
interface Sighting {
  key: string;
  /** The key's words: the first pattern that gave it, common words written {word}. */
  words: string[];
  pattern: LinePattern;
  /** Each reading that showed the key, in time order, with the pattern it gave there. */
  readings: { at: number; pattern: LinePattern }[];
  /** Start of the showing nearest to the mark. */
  firstAt: number;
  /** The species read at the reading nearest to the mark (in the showing nearest to it). */
  speciesId: number | null;
}

interface Candidate {
  words: string[];
  specificWords: string[];
  speciesIds: (number | null)[];
  start: number;
}

const sameWords = (a: readonly string[], b: readonly string[]) =>
  a.length === b.length && a.every((w, i) => w === b[i]);
const keyText = (text: string) => text.replace(/[^A-Z0-9 ]/g, '');

/** The one place at which two word lists of the same length differ, or null. */
function oneWordApart(a: readonly string[], b: readonly string[]): number | null {
  if (a.length !== b.length) return null;
  let place: number | null = null;
  for (let i = 0; i < a.length; i++) {
    if (a[i] === b[i]) continue;
    if (place !== null) return null;
    place = i;
  }
  return place;
}

const inWindow = (at: number, mark: number) => at >= mark - learnTiming.beforeMs && at <= mark + learnTiming.afterMs;

/** The patterns of every reading; lines repeat reading after reading, so each text is worked out once. */
function readingPatterns(ordered: readonly TextFrame[], index: SpeciesIndex): LinePattern[][] {
  const patternOfText = new Map<string, LinePattern>();
  const patternOf = (text: string) => {
    let pattern = patternOfText.get(text);
    if (!pattern) {
      pattern = linePattern(text, index);
      patternOfText.set(text, pattern);
    }
    return pattern;
  };
  return ordered.map((frame) => candidateTexts(frame.lines).map(patternOf));
}

/** Common words: a word alone on a line in enough readings (a reading counts once per word). */
function commonWords(patterns: readonly (readonly LinePattern[])[]): Set<string> {
  const aloneIn = new Map<string, number>();
  for (const framePatterns of patterns) {
    const alone = new Set<string>();
    for (const { words } of framePatterns) if (words.length === 1 && !isSlot(words[0])) alone.add(words[0]);
    for (const word of alone) aloneIn.set(word, (aloneIn.get(word) ?? 0) + 1);
  }
  return new Set([...aloneIn].filter(([, n]) => n >= commonReadings).map(([word]) => word));
}

/** The readings in time order, with their patterns and the words of each pattern's key. */
interface Readings {
  ordered: readonly TextFrame[];
  patterns: readonly (readonly LinePattern[])[];
  keyWords: (pattern: LinePattern) => string[];
}

/** The keys one mark's window showed, in the order first seen, with every reading that showed each. */
function seenInWindow({ ordered, patterns, keyWords }: Readings, mark: number): Map<string, Sighting> {
  const seen = new Map<string, Sighting>();
  ordered.forEach((frame, f) => {
    if (!inWindow(frame.at, mark)) return;
    const inFrame = new Set<string>();
    for (const pattern of patterns[f]) {
      const words = keyWords(pattern);
      const key = words.join(' ');
      if (inFrame.has(key)) continue;
      inFrame.add(key);
      const sighting = seen.get(key);
      if (sighting) sighting.readings.push({ at: frame.at, pattern });
      else
        seen.set(key, {
          key,
          words,
          pattern,
          readings: [{ at: frame.at, pattern }],
          firstAt: frame.at,
          speciesId: pattern.speciesId,
        });
    }
  });
  return seen;
}

/** Sets a sighting's showing and species to those nearest the mark. */
function placeNearMark(sighting: Sighting, mark: number): void {
  let nearest = Infinity;
  for (const { start, end } of showingsOf(sighting.readings.map((r) => r.at))) {
    const distance = mark < start ? start - mark : mark > end ? mark - end : 0;
    if (distance < nearest) {
      nearest = distance;
      sighting.firstAt = start;
    }
  }
  // The same key can show one encounter's line and, less than a window earlier, the
  // previous encounter's: the species is the one read closest to this mark, the earlier
  // reading on a tie, as for the showing.
  let closest = Infinity;
  for (const { at, pattern } of sighting.readings) {
    const distance = Math.abs(at - mark);
    if (distance < closest) {
      closest = distance;
      sighting.speciesId = pattern.speciesId;
    }
  }
}

interface MarkSightings {
  list: Sighting[];
  byKey: Map<string, Sighting>;
}

/** What a mark's window showed, keys in the order first seen. */
function sightingsAt(readings: Readings, mark: number): MarkSightings {
  const seen = seenInWindow(readings, mark);
  for (const sighting of seen.values()) placeNearMark(sighting, mark);
  // A line still being written out gives way to its full form.
  const all = [...seen.values()];
  const texts = all.map((s) => keyText(s.pattern.text));
  const halfWritten = (text: string) =>
    texts.some((longer) => longer.length > text.length && editDistance(text, longer.slice(0, text.length)) <= 1);
  const kept = all.filter((_, i) => !halfWritten(texts[i]));
  return { list: kept, byKey: new Map(kept.map((s) => [s.key, s])) };
}

/**
 * The first mark's line and what every later mark showed of it, the same or with one word changed
 * (always at the same place); null when a mark did not show it.
 */
function followLine(first: Sighting, sightings: readonly MarkSightings[], marks: readonly number[]): Candidate | null {
  let varying: number | null = null;
  const found: Sighting[] = [first];
  for (const later of sightings.slice(1)) {
    const own = later.byKey.get(first.key);
    if (own) {
      found.push(own);
      continue;
    }
    const alike = later.list.find((other) => {
      const place = oneWordApart(first.words, other.words);
      return place !== null && !isSlot(first.words[place]) && (varying === null || varying === place);
    });
    if (!alike) break;
    varying = oneWordApart(first.words, alike.words);
    found.push(alike);
  }
  if (found.length < marks.length) return null;
  const vary = (words: readonly string[]) => words.map((word, i) => (i === varying ? wordSlot : word));
  return {
    words: vary(first.words),
    specificWords: vary(first.pattern.words),
    speciesIds: found.map((s) => s.speciesId),
    start: found.reduce((sum, s, i) => sum + (s.firstAt - marks[i]), 0) / marks.length,
  };
}

/** Candidates: the first mark's lines that every later mark showed too, the same or with one word changed. */
function candidatesOf(sightings: readonly MarkSightings[], marks: readonly number[]): Candidate[] {
  const candidates: Candidate[] = [];
  for (const first of sightings[0].list) {
    if (first.words.filter((word) => !isSlot(word)).length < 2) continue;
    const candidate = followLine(first, sightings, marks);
    if (candidate) candidates.push(candidate);
  }
  return candidates;
}

/** How often a word list matches the readings outside the marks' windows, each list worked out once. */
function outsideCounter(others: readonly TextFrame[], index: SpeciesIndex) {
  const outsideOf = new Map<string, { matches: number; showings: number }>();
  return (words: readonly string[]) => {
    const template = words.join(' ');
    let counted = outsideOf.get(template);
    if (!counted) {
      const phrase: Phrase = { id: 'taught', kind: 'wild', template };
      counted = { matches: 0, showings: 0 };
      let previous = -Infinity;
      for (const frame of others) {
        if (!matchPhrase(phrase, frame.lines, index)) continue;
        counted.matches += 1;
        if (frame.at - previous > showingGapMs) counted.showings += 1;
        previous = frame.at;
      }
      outsideOf.set(template, counted);
    }
    return counted;
  };
}

/**
 * The candidates that seldom show outside the marks' windows, each written with the words that
 * match there least (its own words where a varying word matched more).
 */
function plausibleOf(candidates: Candidate[], others: readonly TextFrame[], marks: number, index: SpeciesIndex) {
  const outside = outsideCounter(others, index);
  return candidates.filter((c) => {
    if (!sameWords(c.specificWords, c.words) && outside(c.words).matches > outside(c.specificWords).matches) {
      c.words = c.specificWords;
    }
    if (c.words.join(' ').length > longestTemplate) return false;
    if (others.length === 0) return true;
    const { matches, showings } = outside(c.words);
    return matches <= mostOutsideShare * others.length && showings <= marks;
  });
}

/** The candidates earliest first, each alike pair kept once: the one with fewer `{word}` slots, else the earlier. */
function offeredOf(plausible: readonly Candidate[]): Candidate[] {
  const sorted = [...plausible].sort((a, b) => a.start - b.start);
  return sorted.filter((c, i) =>
    sorted.every((d, j) => {
      if (j === i || !patternsAlike(c.words, d.words)) return true;
      const mine = wordSlotCount(c.words);
      const theirs = wordSlotCount(d.words);
      return !(theirs < mine || (theirs === mine && j < i));
    }),
  );
}

/**
 * Up to six phrase templates, best first, for the lines that showed near every mark and seldom
 * elsewhere; empty with fewer than three marks or when no line was common to all of them.
 */
export function learnPhrases(
  frames: readonly TextFrame[],
  marks: readonly number[],
  index: SpeciesIndex,
): PhraseSuggestion[] {
  if (marks.length < learnTiming.marks) return [];
  const ordered = frames
    .map((frame, i) => ({ frame, i }))
    .sort((a, b) => a.frame.at - b.frame.at || a.i - b.i)
    .map(({ frame }) => frame);
  const patterns = readingPatterns(ordered, index);
  const common = commonWords(patterns);
  const keyWords = (pattern: LinePattern) => pattern.words.map((word) => (common.has(word) ? wordSlot : word));
  const sightings = marks.map((mark) => sightingsAt({ ordered, patterns, keyWords }, mark));
  const others = ordered.filter((frame) => !marks.some((mark) => inWindow(frame.at, mark)));

  const candidates = candidatesOf(sightings, marks);
  const leading = candidates.filter(
    (c) => !candidates.some((d) => d.words.length > c.words.length && c.words.every((word, i) => word === d.words[i])),
  );
  const offered = offeredOf(plausibleOf(leading, others, marks.length, index));
  return offered.slice(0, mostSuggestions).map((c) => ({ template: c.words.join(' '), speciesIds: c.speciesIds }));
}
