// Counting by reading the screen: the text detector that decides whether a phrase on screen is a
// new encounter (a wild phrase once per appearance, a gift phrase once per reset of the game), the
// check that a name at the end of a line was read the same twice, and the routing of a species
// read to the hunt, one of its tallies, a tally to start, or nowhere. All pure.
import type { PhraseMatch } from './phrases';
import type { GameReadingProfile } from './profiles';
import type { SpeciesIndex } from './speciesMatch';
import type { SpeciesTable } from './speciesTable';
import type { OcrLine } from './textMatch';

/** A gift phrase may count again this long after its last count, without a reset. */
export const giftRearmMs = 300_000;
/** A phrase that was on screen must be missing this long before it can count again. */
export const textGoneMs = 2000;
/** The most forms a hunt tallies. */
export const mostTallies = 8;

export type IgnoreReason = 'full' | 'not-tracked';

export type Route =
  | { to: 'hunt' }
  | { to: 'tally'; formId: number }
  | { to: 'track'; formId: number }
  | { to: 'ignore'; reason: IgnoreReason };

/** What a text watch needs to read and route a species. */
export interface TextContext {
  names: SpeciesIndex;
  game: GameReadingProfile | null;
  route: (speciesId: number | null) => Route;
}

export interface TextDetectorState {
  showing: boolean;
  lastCount: number | null;
  goneSince: number | null;
  /** A gift phrase may count. */
  armed: boolean;
}

/** A match whose name ends the line, waiting for a second reading to agree on the species. */
export interface UnconfirmedRead {
  speciesId: number | null;
  /** The very line list the match came from. */
  read: readonly OcrLine[];
  agreed: boolean;
}

export interface TextRules {
  cooldownMs: number;
  /** A gift phrase: it counts once, and again only after a reset or 5 minutes. */
  oncePerReset: boolean;
}

/** The detector as it stands on the first tick after a reset: nothing counts then. */
export function primedTextDetector(showing: boolean): TextDetectorState {
  return { showing, lastCount: null, goneSince: null, armed: true };
}

/** One step of a text watch's detector for a match (or null) at time `now`. */
export function stepTextDetector(
  state: TextDetectorState,
  match: PhraseMatch | null,
  now: number,
  { cooldownMs, oncePerReset }: TextRules,
  resetSeen: boolean,
): { state: TextDetectorState; counted: boolean } {
  const armed = state.armed || resetSeen || (state.lastCount !== null && now - state.lastCount >= giftRearmMs);
  const { lastCount } = state;
  if (state.showing) {
    if (match) return { state: { showing: true, lastCount, goneSince: null, armed }, counted: false };
    const goneSince = state.goneSince ?? now;
    const gone = now - goneSince >= textGoneMs;
    return { state: { showing: !gone, lastCount, goneSince: gone ? null : goneSince, armed }, counted: false };
  }
  if (!match) return { state: { ...state, armed }, counted: false };
  const cooling = lastCount !== null && now - lastCount < cooldownMs;
  if (cooling || (oncePerReset && !armed)) {
    return { state: { showing: true, lastCount, goneSince: null, armed }, counted: false };
  }
  return { state: { showing: true, lastCount: now, goneSince: null, armed: !oncePerReset }, counted: true };
}

const trailingName = /\{pokemon\}[!?.,]*$/i;

/** Whether the template ends with its `{pokemon}` slot, which a half-drawn line can cut short. */
export function endsWithName(template: string): boolean {
  return trailingName.test(template.trim());
}

/**
 * The trailing-name check: a match counts only once two different readings have named the same
 * species. Answers the match to go on with (null while not agreed) and the read to keep.
 */
export function confirmRead(
  stored: UnconfirmedRead | null,
  match: PhraseMatch | null,
  lines: readonly OcrLine[],
): { match: PhraseMatch | null; stored: UnconfirmedRead | null } {
  if (!match) return { match: null, stored: null };
  if (stored && stored.read === lines) return { match: stored.agreed ? match : null, stored };
  const agreed = stored !== null && stored.speciesId === match.speciesId;
  return { match: agreed ? match : null, stored: { speciesId: match.speciesId, read: lines, agreed } };
}

/** Where a species read on screen counts for a hunt of `formId` that tallies `tallies`. */
export function routeSpecies(
  speciesId: number | null,
  hunt: { formId: number; tallies: readonly number[] },
  table: Pick<SpeciesTable, 'formSpecies' | 'defaultForm'>,
  autoTrack: boolean,
): Route {
  const speciesOf = (formId: number) => table.formSpecies.get(String(formId));
  if (speciesId === null || speciesOf(hunt.formId) === speciesId) return { to: 'hunt' };
  const tallied = hunt.tallies.find((formId) => speciesOf(formId) === speciesId);
  if (tallied !== undefined) return { to: 'tally', formId: tallied };
  const defaultForm = table.defaultForm.get(String(speciesId));
  if (!autoTrack || defaultForm === undefined) return { to: 'ignore', reason: 'not-tracked' };
  if (hunt.tallies.length >= mostTallies) return { to: 'ignore', reason: 'full' };
  return { to: 'track', formId: defaultForm };
}
