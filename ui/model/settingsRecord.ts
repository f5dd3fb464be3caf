// The user's local settings on this computer, kept whole under the key "settings" of the
// settings file, and the reader that makes a clean record of whatever is stored there.
import { readWatchSettings, type Phrase } from './watchSettings';
import { readHotkeys, type Hotkeys } from './hotkeys';
import { clampStep, isUuid } from './huntRecords';

export interface Settings {
  hotkeys: Hotkeys;
  sound: boolean;
  onTop: boolean;
  /** The count step of each hunt, 1 to 100. */
  countBy: Record<string, number>;
  currentHuntId: string | null;
  /** The phrases the user taught, per game slug, oldest first. */
  taughtPhrases: Record<string, Phrase[]>;
  /** Slugs of the odds modifiers the user has. */
  modifiers: string[];
}

export const settingsKey = 'settings';

const mostTaughtPerGame = 10;
const longestGameKey = 60;
/** The most odds modifiers the settings keep ticked. */
export const mostModifiers = 20;

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

const slug = /^[a-z0-9]+(-[a-z0-9]+)*$/;
export const isSlug = (v: unknown): v is string => typeof v === 'string' && slug.test(v);

/** A stored phrase as the phrase of a text rule would read it, or null. */
function readPhrase(value: unknown): Phrase | null {
  const watch = readWatchSettings({ kind: 'obs', source: 'x', regions: [], text: { phrase: value } });
  return watch?.text?.phrase ?? null;
}

function readTaughtPhrases(stored: unknown): Record<string, Phrase[]> {
  const out: Record<string, Phrase[]> = {};
  if (!isRecord(stored)) return out;
  for (const [game, list] of Object.entries(stored)) {
    if (!isSlug(game) || game.length > longestGameKey || !Array.isArray(list)) continue;
    const phrases = list.map(readPhrase).filter((p): p is Phrase => p !== null);
    if (phrases.length > 0) out[game] = phrases.slice(-mostTaughtPerGame);
  }
  return out;
}

export function readSettings(stored: unknown): Settings {
  const value = isRecord(stored) ? stored : {};
  const countBy: Record<string, number> = {};
  if (isRecord(value.countBy)) {
    for (const [huntId, step] of Object.entries(value.countBy)) if (isUuid(huntId)) countBy[huntId] = clampStep(step);
  }
  return {
    hotkeys: readHotkeys(value.hotkeys),
    sound: value.sound === true,
    onTop: value.onTop === true,
    countBy,
    currentHuntId: isUuid(value.currentHuntId) ? value.currentHuntId : null,
    taughtPhrases: readTaughtPhrases(value.taughtPhrases),
    modifiers: Array.isArray(value.modifiers) ? value.modifiers.filter(isSlug).slice(0, mostModifiers) : [],
  };
}

/** The count step of a hunt in these settings. */
export function countStepOf(settings: Settings, huntId: string): number {
  return Object.hasOwn(settings.countBy, huntId) ? clampStep(settings.countBy[huntId]) : 1;
}
