// Phrase templates ("Wild {pokemon} appeared!") and the tolerant matcher that decides whether the
// recognised lines of one picture show a phrase, and which species the phrase names.
//
// A template is split at whitespace into tokens. `{pokemon}` (one to three words that read as one
// species name), `{word}` (exactly one word) and `{n}` (one word with a digit) are slots, in any
// letter case and optionally followed by ! ? . or ,; every other token is a literal word, and
// consecutive literal words form one run that tolerates a few recognition errors.
import { matchSpeciesKey, type SpeciesIndex } from './speciesMatch';
import { candidateTexts, editDistanceWithin, normaliseText, type OcrLine } from './textMatch';
import type { Phrase } from '../../model/watchSettings';

export type TemplatePart =
  { kind: 'literal'; words: string[] } | { kind: 'pokemon' } | { kind: 'word' } | { kind: 'n' };

/** A phrase on screen: the species its leftmost `{pokemon}` slot read, or null without such a slot. */
export interface PhraseMatch {
  speciesId: number | null;
}

export interface MatchOptions {
  /** Compare a literal run only as a whole (its words joined), never word by word. */
  wholeRun?: boolean;
}

const slotToken = /^\{(pokemon|word|n)\}[!?.,]*$/i;
const outsideWordKey = /[^A-Z0-9]/g;

/** The text with everything but A–Z and 0–9 removed. */
export function wordKey(text: string): string {
  return text.replace(outsideWordKey, '');
}

/** A template's slots and literal runs, in order; empty when it holds neither. */
export function parseTemplate(template: string): TemplatePart[] {
  const parts: TemplatePart[] = [];
  for (const token of template.trim().split(/\s+/)) {
    const slot = slotToken.exec(token);
    if (slot) {
      parts.push({ kind: slot[1].toLowerCase() as 'pokemon' | 'word' | 'n' });
      continue;
    }
    const word = wordKey(normaliseText(token));
    if (word === '') continue;
    const last = parts[parts.length - 1];
    if (last?.kind === 'literal') last.words.push(word);
    else parts.push({ kind: 'literal', words: [word] });
  }
  return parts;
}

/** The word keys of a normalised text, empty ones dropped. */
export function textWords(text: string): string[] {
  return text
    .split(' ')
    .map(wordKey)
    .filter((word) => word !== '');
}

const hasDigit = /[0-9]/;
// Recognition errors a literal may carry: one per five letters (words of up to four must be exact).
const tolerance = (letters: number) => Math.floor(letters / 5);
const within = (read: string, wanted: string, edits: number) => editDistanceWithin(read, wanted, edits) <= edits;
const noMatch = null;

/**
 * Matches the parts against the words, trying alternatives in order and taking the first that
 * lets the rest match. What has been worked out for a (part, word) position is remembered, so
 * the search order, and with it the answer, is that of plain backtracking while the work stays
 * bounded by parts × words × spans.
 */
function matchWords(parts: readonly TemplatePart[], words: readonly string[], index: SpeciesIndex, wholeRun: boolean) {
  const memo = new Map<number, PhraseMatch | null>();
  const stride = words.length + 1;

  function from(p: number, w: number): PhraseMatch | null {
    if (p === parts.length) return w === words.length ? { speciesId: null } : noMatch;
    const at = p * stride + w;
    const known = memo.get(at);
    if (known !== undefined) return known;
    const answer = step(p, w);
    memo.set(at, answer);
    return answer;
  }

  function step(p: number, w: number): PhraseMatch | null {
    const part = parts[p];
    const left = words.length - w;
    switch (part.kind) {
      case 'word':
        return left >= 1 ? from(p + 1, w + 1) : noMatch;
      case 'n':
        return left >= 1 && hasDigit.test(words[w]) ? from(p + 1, w + 1) : noMatch;
      case 'pokemon':
        for (let span = 1; span <= 3 && span <= left; span++) {
          const speciesId = matchSpeciesKey(words.slice(w, w + span).join(''), index);
          if (speciesId === null) continue;
          if (from(p + 1, w + span)) return { speciesId };
        }
        return noMatch;
      case 'literal': {
        const k = part.words.length;
        const whole = part.words.join(' ');
        const letters = whole.length - (k - 1);
        for (const span of [k, k - 1, k + 1]) {
          if (span < 1 || span > left) continue;
          const taken = words.slice(w, w + span);
          const accepted =
            span === k && !wholeRun
              ? taken.every((word, i) => within(word, part.words[i], tolerance(part.words[i].length)))
              : within(taken.join(' '), whole, tolerance(letters));
          if (!accepted) continue;
          const rest = from(p + 1, w + span);
          if (rest) return rest;
        }
        return noMatch;
      }
    }
  }

  return from(0, 0);
}

/**
 * Whether the lines of one reading show the phrase: the first candidate text (single lines, then
 * stacked pairs) whose words the template covers whole gives the answer; null when none does.
 * Only the phrase's template is used.
 */
export function matchPhrase(
  phrase: Phrase,
  lines: readonly OcrLine[],
  index: SpeciesIndex,
  options: MatchOptions = {},
): PhraseMatch | null {
  const parts = parseTemplate(phrase.template);
  if (parts.length === 0) return null;
  const wholeRun = options.wholeRun ?? false;
  for (const text of candidateTexts(lines)) {
    const found = matchWords(parts, textWords(text), index, wholeRun);
    if (found) return found;
  }
  return null;
}
