// What a hunt is inside the web layer: the records read from the user's cloud data, the limits
// every form and operation checks against, the shown values (saved value plus queued deltas) and
// the odds statistics shown beside a count.
import { isUuid, type PendingChanges } from '../cloud/pendingChanges';

export { isUuid };

export const huntLimits = {
  countMax: 10_000_000,
  oddsMin: 1,
  oddsMax: 100_000,
  /** In characters (Unicode code points). */
  noteMax: 500,
  /** In characters (Unicode code points). */
  nicknameMax: 20,
} as const;

export const genders = ['male', 'female', 'genderless'] as const;
export type Gender = (typeof genders)[number];

export const balls = [
  { key: 'poke', label: 'Poké Ball' },
  { key: 'great', label: 'Great Ball' },
  { key: 'ultra', label: 'Ultra Ball' },
  { key: 'master', label: 'Master Ball' },
  { key: 'premier', label: 'Premier Ball' },
  { key: 'safari', label: 'Safari Ball' },
  { key: 'sport', label: 'Sport Ball' },
  { key: 'park', label: 'Park Ball' },
  { key: 'dream', label: 'Dream Ball' },
  { key: 'beast', label: 'Beast Ball' },
  { key: 'cherish', label: 'Cherish Ball' },
  { key: 'fast', label: 'Fast Ball' },
  { key: 'level', label: 'Level Ball' },
  { key: 'lure', label: 'Lure Ball' },
  { key: 'heavy', label: 'Heavy Ball' },
  { key: 'love', label: 'Love Ball' },
  { key: 'friend', label: 'Friend Ball' },
  { key: 'moon', label: 'Moon Ball' },
  { key: 'net', label: 'Net Ball' },
  { key: 'dive', label: 'Dive Ball' },
  { key: 'nest', label: 'Nest Ball' },
  { key: 'repeat', label: 'Repeat Ball' },
  { key: 'timer', label: 'Timer Ball' },
  { key: 'luxury', label: 'Luxury Ball' },
  { key: 'dusk', label: 'Dusk Ball' },
  { key: 'heal', label: 'Heal Ball' },
  { key: 'quick', label: 'Quick Ball' },
  { key: 'feather', label: 'Feather Ball' },
  { key: 'wing', label: 'Wing Ball' },
  { key: 'jet', label: 'Jet Ball' },
  { key: 'leaden', label: 'Leaden Ball' },
  { key: 'gigaton', label: 'Gigaton Ball' },
  { key: 'origin', label: 'Origin Ball' },
  { key: 'strange', label: 'Strange Ball' },
] as const;
export type BallKey = (typeof balls)[number]['key'];

const ballKeys: ReadonlySet<string> = new Set(balls.map((b) => b.key));

export function isBallKey(value: unknown): value is BallKey {
  return typeof value === 'string' && ballKeys.has(value);
}

export type HuntStatus = 'active' | 'ended' | 'found';
const statuses: readonly string[] = ['active', 'ended', 'found'];

export interface HuntLabel {
  formName: string;
  speciesSlug: string;
  /** Null for the species' default form. */
  formSlug: string | null;
  /** The number of the sprite picture. */
  pokemonId: number;
  gameName: string;
  gameSlug: string;
}

export interface Hunt {
  id: string;
  formId: number;
  gameId: number;
  methodSlug: string | null;
  methodName: string;
  /** The odds denominator: "1 in" this number. */
  odds: number;
  count: number;
  countStart: number;
  timeSpent: number;
  phaseOf: string | null;
  phaseAt: number | null;
  countKnown: boolean;
  status: HuntStatus;
  note: string | null;
  nickname: string | null;
  ball: BallKey | null;
  gender: string | null;
  caughtOn: string | null;
  startedAt: string;
  foundAt: string | null;
  updatedAt: string;
  label: HuntLabel;
}

export interface Tally {
  huntId: string;
  formId: number;
  formName: string;
  pokemonId: number;
  count: number;
}

/** A tally as the application state keeps it, grouped under its hunt. */
export type HuntTally = Omit<Tally, 'huntId'>;

/** Nickname, ball, gender and catch date of a find; each may be missing. */
export interface CatchDetails {
  nickname: string | null;
  ball: BallKey | null;
  gender: Gender | null;
  caughtOn: string | null;
}

type Fields = Record<string, unknown>;

const isRecord = (v: unknown): v is Fields => typeof v === 'object' && v !== null && !Array.isArray(v);
const textOrNull = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const wholeAtLeast0 = (v: unknown): v is number => Number.isSafeInteger(v) && (v as number) >= 0;
const id = (v: unknown): v is number => Number.isSafeInteger(v) && (v as number) >= 1;

function spriteNumber(form: Fields, species: Fields): number | null {
  if (id(form.pokemon_id)) return form.pokemon_id;
  return id(species.id) ? species.id : null;
}

/** A numeric text such as "4096" reads as its number. */
function oddsOf(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return Number.NaN;
}

/**
 * A `hunts` row read with `huntColumns` as a record. A row that cannot be shown safely (no joined
 * form or game, no id, odds or counts that are not numbers the arithmetic accepts, an unknown
 * status) answers null and is left out of the list.
 */
export function huntFromRow(row: unknown): Hunt | null {
  if (!isRecord(row) || !isRecord(row.forms) || !isRecord(row.games) || !isRecord(row.forms.species)) return null;
  const { forms, games } = row;
  const species = forms.species as Fields;
  const odds = oddsOf(row.odds);
  const pokemonId = spriteNumber(forms, species);
  if (!isUuid(row.id) || !id(row.form_id) || !id(row.game_id) || pokemonId === null) return null;
  if (!Number.isFinite(odds) || odds < huntLimits.oddsMin) return null;
  if (!wholeAtLeast0(row.count) || !wholeAtLeast0(row.time_spent)) return null;
  if (typeof row.status !== 'string' || !statuses.includes(row.status)) return null;
  if (typeof forms.name !== 'string' || typeof games.name !== 'string') return null;
  return {
    id: row.id,
    formId: row.form_id,
    gameId: row.game_id,
    methodSlug: textOrNull(row.method_slug),
    methodName: typeof row.method_name === 'string' ? row.method_name : '',
    odds,
    count: row.count,
    countStart: wholeAtLeast0(row.count_start) ? row.count_start : 0,
    timeSpent: row.time_spent,
    phaseOf: textOrNull(row.phase_of),
    phaseAt: typeof row.phase_at === 'number' && Number.isFinite(row.phase_at) ? row.phase_at : null,
    countKnown: row.count_known === true,
    status: row.status as HuntStatus,
    note: textOrNull(row.note),
    nickname: textOrNull(row.nickname),
    ball: isBallKey(row.ball) ? row.ball : null,
    gender: textOrNull(row.gender),
    caughtOn: textOrNull(row.caught_on),
    startedAt: textOrNull(row.started_at) ?? '',
    foundAt: textOrNull(row.found_at),
    updatedAt: textOrNull(row.updated_at) ?? '',
    label: {
      formName: forms.name,
      speciesSlug: textOrNull(species.slug) ?? '',
      formSlug: forms.is_default === true ? null : textOrNull(forms.slug),
      pokemonId,
      gameName: games.name,
      gameSlug: textOrNull(games.slug) ?? '',
    },
  };
}

/** A `hunt_tallies` row read with `tallyColumns` as a record; null for a row that is not one. */
export function tallyFromRow(row: unknown): Tally | null {
  if (!isRecord(row) || !isRecord(row.forms) || !isRecord(row.forms.species)) return null;
  const pokemonId = spriteNumber(row.forms, row.forms.species as Fields);
  if (typeof row.hunt_id !== 'string' || !id(row.form_id) || !wholeAtLeast0(row.count) || pokemonId === null)
    return null;
  if (typeof row.forms.name !== 'string') return null;
  return { huntId: row.hunt_id, formId: row.form_id, formName: row.forms.name, pokemonId, count: row.count };
}

/** The count step of a hunt: 1 to 100; anything that is not a finite number gives 1. */
export function clampStep(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 1;
  return Math.min(100, Math.max(1, Math.trunc(value)));
}

const dateForm = /^[0-9]{4}-[0-9]{2}-[0-9]{2}$/;

/** YYYY-MM-DD naming a day that exists. */
export function isCalendarDate(text: string): boolean {
  if (!dateForm.test(text)) return false;
  const time = Date.parse(`${text}T00:00:00Z`);
  return !Number.isNaN(time) && new Date(time).toISOString().slice(0, 10) === text;
}

export const earliestCatchDate = '1996-02-27';

/** The latest catch date at `now`: the UTC date of 24 hours later (a day ahead of most places). */
export function latestCatchDate(now: number): string {
  return new Date(now + 86_400_000).toISOString().slice(0, 10);
}

/** A calendar date from the first games' release to the UTC date of `now` plus 24 hours. */
export function isCatchDate(text: string, now: number): boolean {
  return isCalendarDate(text) && text >= earliestCatchDate && text <= latestCatchDate(now);
}

/** The local calendar date of a moment, YYYY-MM-DD. */
export function localDate(time: number): string {
  const d = new Date(time);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${String(d.getFullYear()).padStart(4, '0')}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

/** The saved count with the queued count delta of that hunt added, never below 0. */
export function shownCount(saved: number, pending: PendingChanges, huntId: string): number {
  return Math.max(0, saved + (pending.get(huntId)?.count ?? 0));
}

/** The saved tally count with the queued delta of that form in that hunt added, never below 0. */
export function shownTally(saved: number, pending: PendingChanges, huntId: string, formId: number): number {
  return Math.max(0, saved + (pending.get(huntId)?.tallies?.[String(formId)] ?? 0));
}

/** The chance of having met the shiny after `encounters` at odds of 1 in `oddsDenominator`. */
export function shinyChance(oddsDenominator: number, encounters: number): number {
  if (!Number.isFinite(oddsDenominator) || oddsDenominator < 1) {
    throw new RangeError(`oddsDenominator must be >= 1, got ${oddsDenominator}`);
  }
  if (!Number.isInteger(encounters) || encounters < 0) {
    throw new RangeError(`encounters must be a non-negative integer, got ${encounters}`);
  }
  if (encounters === 0) return 0;
  if (oddsDenominator === 1) return 1;
  // 1 − (1 − 1/d)^n, written so that large odds keep their precision.
  return -Math.expm1(encounters * Math.log1p(-1 / oddsDenominator));
}

export interface HuntStats {
  chanceByNow: number;
  timesOdds: number;
}

/** The two statistics beside a count; values the arithmetic cannot take give zeros. */
export function huntStats(odds: number, count: number): HuntStats {
  if (!Number.isFinite(odds) || odds < 1 || !Number.isSafeInteger(count) || count < 0) {
    return { chanceByNow: 0, timesOdds: 0 };
  }
  return { chanceByNow: shinyChance(odds, count), timesOdds: count / odds };
}
