// A game's reading profile, and the anchor fit: finding a screen's known text lines among the
// recognised ones and fitting one scale and offset that carry the game's layout onto the captured
// picture (which may be scaled, framed by bars or cropped), so the species picture can be placed.
import { matchPhrase } from './phrases';
import type { GameReadingProfile, ReadingView } from './profileData';
import type { SpeciesIndex } from './speciesMatch';
import { speciesTable } from './speciesTable';
import type { OcrLine } from './textMatch';
import type { Box } from '../../model/watchSettings';

export type { Anchor, GameReadingProfile, ReadingView } from './profileData';

/** The reading profile of a game slug; null for no slug, an empty one or a game without a profile. */
export function readingProfileFor(slug: string | null | undefined): GameReadingProfile | null {
  if (!slug) return null;
  return speciesTable.games.get(slug) ?? null;
}

/** A point in units of its picture's height: x = x fraction × aspect, y = y fraction. */
export interface Point {
  x: number;
  y: number;
}

export interface AnchorFit {
  scale: number;
  offset: Point;
  /** The largest distance between a fitted game point and its picture point. */
  miss: number;
}

const coincident = 0.000001;
const leastScale = 0.1;
const mostScale = 2;
const mostMiss = 0.04;
const candidatesPerAnchor = 4;

/**
 * The least-squares scale and offset that carry game points onto picture points, or null when the
 * points coincide or the scale is implausible (0.1 or less, or above 2).
 */
export function fitScaleOffset(game: readonly Point[], picture: readonly Point[]): AnchorFit | null {
  const n = game.length;
  if (n === 0 || picture.length !== n) return null;
  const mean = (points: readonly Point[]): Point => ({
    x: points.reduce((sum, p) => sum + p.x, 0) / n,
    y: points.reduce((sum, p) => sum + p.y, 0) / n,
  });
  const g = mean(game);
  const p = mean(picture);
  let sgp = 0;
  let sgg = 0;
  for (let i = 0; i < n; i++) {
    const gx = game[i].x - g.x;
    const gy = game[i].y - g.y;
    sgp += gx * (picture[i].x - p.x) + gy * (picture[i].y - p.y);
    sgg += gx * gx + gy * gy;
  }
  if (!(sgg >= coincident)) return null;
  const scale = sgp / sgg;
  if (!Number.isFinite(scale) || scale <= leastScale || scale > mostScale) return null;
  const offset = { x: p.x - scale * g.x, y: p.y - scale * g.y };
  let miss = 0;
  for (let i = 0; i < n; i++) {
    const dx = offset.x + scale * game[i].x - picture[i].x;
    const dy = offset.y + scale * game[i].y - picture[i].y;
    miss = Math.max(miss, Math.hypot(dx, dy));
  }
  return { scale, offset, miss };
}

export interface Aspects {
  /** The captured picture's width over its height. */
  picture: number;
  /** The game picture's width over its height (the profile's `aspect`). */
  game: number;
}

/**
 * The box of the species picture in fractions of the captured picture, placed from the view's
 * anchors among the recognised lines; null when fewer than two anchors are seen, the fit is
 * implausible or misses by more than 0.04 picture heights, or the box falls outside the picture.
 */
export function locatePokemonBox(
  view: ReadingView,
  lines: readonly OcrLine[],
  index: SpeciesIndex,
  aspects: Aspects,
): Box | null {
  const { picture, game } = aspects;
  if (!(picture > 0 && game > 0 && Number.isFinite(picture) && Number.isFinite(game))) return null;

  const seen: { game: Point; candidates: Point[] }[] = [];
  for (const anchor of view.anchors) {
    const phrase = { id: 'anchor', kind: 'wild' as const, template: anchor.template };
    const candidates: Point[] = [];
    for (const line of lines) {
      if (candidates.length === candidatesPerAnchor) break;
      if (matchPhrase(phrase, [line], index, { wholeRun: true })) {
        candidates.push({ x: line.box.x * picture, y: line.box.y });
      }
    }
    if (candidates.length > 0) seen.push({ game: { x: anchor.box.x * game, y: anchor.box.y }, candidates });
  }
  if (seen.length < 2) return null;

  // Every combination of one candidate per anchor, the first anchor's changing slowest.
  const gamePoints = seen.map((s) => s.game);
  const pick = seen.map(() => 0);
  let best: AnchorFit | null = null;
  for (;;) {
    const fit = fitScaleOffset(
      gamePoints,
      seen.map((s, i) => s.candidates[pick[i]]),
    );
    if (fit && (best === null || fit.miss < best.miss)) best = fit;
    let i = seen.length - 1;
    while (i >= 0 && pick[i] === seen[i].candidates.length - 1) pick[i--] = 0;
    if (i < 0) break;
    pick[i]++;
  }
  if (best === null || best.miss > mostMiss) return null;
  const fit = best;

  const box = view.pokemon;
  const left = (fit.offset.x + fit.scale * box.x * game) / picture;
  const top = fit.offset.y + fit.scale * box.y;
  const right = Math.min(1, left + (fit.scale * box.w * game) / picture);
  const bottom = Math.min(1, top + fit.scale * box.h);
  const x = Math.max(0, left);
  const y = Math.max(0, top);
  if (!(right > x && bottom > y)) return null;
  return { x, y, w: right - x, h: bottom - y };
}
