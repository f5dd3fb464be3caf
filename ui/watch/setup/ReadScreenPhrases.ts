// The phrases the read-the-screen panel offers for a hunt: the game's own, the ones the user
// taught for the game, which one it recommends, how a template is shown, and the taught list kept
// per game. Everything here is pure.
import type { Hunt } from '../../model/huntRecords';
import type { GameReadingProfile } from '../text/profiles';
import { speciesTable } from '../text/speciesTable';
import { readTextRule, type Phrase } from '../../model/watchSettings';

/** The most phrases kept per game in the taught lists. */
export const mostTaughtPerGame = 10;

/**
 * The phrase to recommend for a hunt of this form: the game's first gift phrase when the form is
 * one of its gifts, else its first wild phrase; else its first phrase that is not a reset phrase.
 */
export function recommendedPhrase(profile: GameReadingProfile, formId: number): Phrase | null {
  const wanted = profile.gifts.includes(formId) ? 'gift' : 'wild';
  return profile.phrases.find((p) => p.kind === wanted) ?? profile.phrases.find((p) => p.kind !== 'reset') ?? null;
}

const braceSlot = /\{[a-z]+\}/g;
const slotLabels: Readonly<Record<string, string>> = { '{pokemon}': '[Pokémon]', '{word}': '…', '{n}': '#' };

/** How a template is shown: slots as [Pokémon], … and #, a template in capitals in sentence case. */
export function templateLabel(template: string): string {
  const withoutSlots = template.replace(braceSlot, '');
  const allCapitals = withoutSlots === withoutSlots.toUpperCase();
  const shown = template
    .split(' ')
    .map((piece) => {
      if (Object.hasOwn(slotLabels, piece)) return slotLabels[piece];
      return allCapitals ? piece.toLowerCase() : piece;
    })
    .join(' ');
  const first = shown.codePointAt(0);
  if (first === undefined) return shown;
  const head = String.fromCodePoint(first);
  return head.toUpperCase() + shown.slice(head.length);
}

const namesById = new Map(speciesTable.names.map((n) => [n.speciesId, n.name]));

/** The species' name, or null for no id or an id the table does not know. */
export function speciesName(speciesId: number | null): string | null {
  return speciesId === null ? null : (namesById.get(speciesId) ?? null);
}

/** The phrases the user taught for a game, oldest first; none without a game. */
export function taughtFor(taught: Readonly<Record<string, Phrase[]>>, gameSlug: string | null): Phrase[] {
  return gameSlug !== null && Object.hasOwn(taught, gameSlug) ? taught[gameSlug] : [];
}

/** The list to pick from: the game's phrases but its reset phrases, the taught ones, then the reset phrases. */
export function phraseList(profile: GameReadingProfile | null, taught: readonly Phrase[]): Phrase[] {
  const own = profile?.phrases ?? [];
  return [...own.filter((p) => p.kind !== 'reset'), ...taught, ...own.filter((p) => p.kind === 'reset')];
}

export type PhraseTag = 'recommended' | 'gift' | 'reset' | 'taught' | 'wild';

/** What the list says about a phrase, on the right of its button. */
export function phraseTag(phrase: Phrase, recommended: Phrase | null): PhraseTag {
  if (recommended !== null && phrase.id === recommended.id) return 'recommended';
  if (phrase.kind === 'gift') return 'gift';
  if (phrase.kind === 'reset') return 'reset';
  if (phrase.id.startsWith('taught')) return 'taught';
  return 'wild';
}

/**
 * The taught lists with the phrase added at the end of the game's list, replacing any phrase of
 * the same template, the game's list cut to its last 10; the other games' lists unchanged.
 */
export function withTaughtPhrase(
  taught: Readonly<Record<string, Phrase[]>>,
  gameSlug: string,
  phrase: Phrase,
): Record<string, Phrase[]> {
  const kept = taughtFor(taught, gameSlug).filter((p) => p.template !== phrase.template);
  return { ...taught, [gameSlug]: [...kept, phrase].slice(-mostTaughtPerGame) };
}

/** A new taught phrase of the template. */
export function taughtPhrase(template: string, uuid: string): Phrase {
  return { id: `taught-${uuid.slice(0, 8)}`, kind: 'wild', template };
}

/** Whether a learned template can be kept as a rule: one the settings file would read back. */
export function keepableTemplate(template: string): boolean {
  return readTextRule({ phrase: { id: 'taught-check', kind: 'wild', template } }) !== null;
}

const nidoranSlugs = new Set(['nidoran-f', 'nidoran-m']);

/** Whether the species matcher cannot tell this hunt's Pokémon from its twin (Nidoran♀ and Nidoran♂). */
export function cannotReadHunt(hunt: Hunt): boolean {
  return /[♀♂]/u.test(hunt.label.formName) || nidoranSlugs.has(hunt.label.speciesSlug);
}
