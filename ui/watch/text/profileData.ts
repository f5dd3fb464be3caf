// The reading profiles that ship with the app: for each game, the encounter phrases it shows, the
// screens on which the encountered Pokémon's picture can be placed from text, and its gifts.
import type { Box, Phrase } from '../../model/watchSettings';

/** A text line of a screen: its template must match one recognised line whole; `box` is where it shows. */
export interface Anchor {
  template: string;
  /** In fractions of the game's own picture; the fit uses its top-left corner. */
  box: Box;
}

/**
 * A screen on which the species picture can be found from text: `battle` (a wild encounter is
 * announced; used with wild and reset phrases) or `summary` (a received Pokémon; gift phrases).
 */
export interface ReadingView {
  id: 'battle' | 'summary';
  anchors: readonly Anchor[];
  /** The species picture, in fractions of the game's own picture. */
  pokemon: Box;
}

export interface GameReadingProfile {
  /** The game slug, the same as the key the profile is kept under. */
  game: string;
  /** Year-month-day on which the profile was last checked against the game. */
  verifiedAt: string;
  /** What it was checked against. */
  source: string;
  /** The game picture's width over its height. */
  aspect: number;
  /** The phrases the game shows, in the order offered. */
  phrases: readonly Phrase[];
  views: readonly ReadingView[];
  /** Default form ids (the species numbers) of the Pokémon the game gives as gifts or starters. */
  gifts: readonly number[];
}

const fireredLeafgreen: GameReadingProfile = {
  game: 'firered-leafgreen',
  verifiedAt: '2026-10-21',
  source: 'recording',
  aspect: 1.444,
  phrases: [
    { id: 'frlg-wild', kind: 'wild', template: 'Wild {pokemon} appeared!' },
    { id: 'frlg-gift', kind: 'gift', template: '{word} received the {pokemon}' },
    { id: 'frlg-reset', kind: 'reset', template: 'PRESS START' },
  ],
  views: [
    {
      id: 'battle',
      anchors: [
        { template: 'Wild {pokemon} appeared!', box: { x: 0.03, y: 0.733, w: 0.586, h: 0.1 } },
        { template: '{pokemon}', box: { x: 0.069, y: 0.122, w: 0.177, h: 0.067 } },
      ],
      pokemon: { x: 0.574, y: 0.15, w: 0.295, h: 0.35 },
    },
    {
      id: 'summary',
      anchors: [
        { template: 'POKEMON INFO', box: { x: 0.007, y: 0.022, w: 0.315, h: 0.067 } },
        { template: 'TYPE', box: { x: 0.545, y: 0.322, w: 0.1, h: 0.056 } },
        { template: 'TRAINER MEMO', box: { x: 0.022, y: 0.622, w: 0.3, h: 0.056 } },
      ],
      pokemon: { x: 0.143, y: 0.18, w: 0.222, h: 0.29 },
    },
  ],
  gifts: [1, 4, 7, 35, 63, 106, 107, 123, 127, 129, 131, 133, 137, 138, 140, 142, 147, 175],
};

/** Every shipped profile, keyed by game slug. */
export const readingProfiles: ReadonlyMap<string, GameReadingProfile> = new Map([
  [fireredLeafgreen.game, fireredLeafgreen],
]);
