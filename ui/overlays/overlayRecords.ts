// Overlay records: what the account's `overlays` table holds and how the app reads and writes a
// row, the vocabulary of layouts and designs, the overlay link, and the sizes by which the preview
// and the OBS source are made.
import { siteUrl } from '../cloud/buildSettings';
import { isUuid } from '../cloud/pendingChanges';

export const overlayLayouts = ['row', 'flipped', 'card', 'sprite', 'count'] as const;
export type OverlayLayout = (typeof overlayLayouts)[number];

export const overlayLayoutLabels: Readonly<Record<OverlayLayout, string>> = {
  row: 'Horizontal',
  flipped: 'Flipped',
  card: 'Stacked',
  sprite: 'Sprite only',
  count: 'Count only',
};

export interface OverlaySize {
  width: number;
  height: number;
}

/** The size in pixels that one hunt needs in each layout. */
export const overlayBaseSizes: Readonly<Record<OverlayLayout, OverlaySize>> = {
  row: { width: 640, height: 200 },
  flipped: { width: 640, height: 200 },
  card: { width: 360, height: 440 },
  sprite: { width: 320, height: 320 },
  count: { width: 480, height: 160 },
};

/** The ten designs, in the order they are offered, each open to every user. */
export const overlayDesigns = [
  { key: 'classic', label: 'Classic' },
  { key: 'badge', label: 'Badge' },
  { key: 'fire', label: 'Fire' },
  { key: 'water', label: 'Water' },
  { key: 'grass', label: 'Grass' },
  { key: 'electric', label: 'Electric' },
  { key: 'psychic', label: 'Psychic' },
  { key: 'ghost', label: 'Ghost' },
  { key: 'handheld', label: 'Handheld' },
  { key: 'textbox', label: 'Text box' },
] as const;
export type OverlayDesign = (typeof overlayDesigns)[number]['key'];

/** Most hunts an overlay follows. */
export const overlayHuntLimit = 4;

/** Longest overlay name, after trimming. */
export const overlayNameMax = 40;

export interface OverlaySettings {
  name: string;
  follow: 'latest' | 'hunts';
  huntIds: string[];
  arrange: 'row' | 'column';
  layout: OverlayLayout;
  design: OverlayDesign;
  color: string | null;
  spriteShiny: boolean;
  showSprite: boolean;
  showName: boolean;
  showOdds: boolean;
  showChance: boolean;
  showOthers: boolean;
}

export interface Overlay {
  id: string;
  token: string;
  config: OverlaySettings;
}

type LookSettings = Omit<OverlaySettings, 'name' | 'follow' | 'huntIds' | 'arrange'>;

/** The look a row falls back to when its settings can't be read. */
export const defaultOverlaySettings: Readonly<LookSettings> = {
  layout: 'row',
  design: 'classic',
  color: null,
  spriteShiny: true,
  showSprite: true,
  showName: true,
  showOdds: true,
  showChance: true,
  showOthers: false,
};

const fallbackSettings = (): OverlaySettings => ({
  name: 'Overlay',
  follow: 'latest',
  huntIds: [],
  arrange: 'column',
  ...defaultOverlaySettings,
});

type Record_ = Record<string, unknown>;
const isRecord = (value: unknown): value is Record_ =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

export function readOverlayDesign(value: unknown): OverlayDesign {
  return overlayDesigns.find((d) => d.key === value)?.key ?? 'classic';
}

export function readOverlayColor(value: unknown): string | null {
  return typeof value === 'string' && /^#[0-9a-f]{6}$/i.test(value) ? value.toLowerCase() : null;
}

function readHuntIds(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const ids: string[] = [];
  for (const item of value) {
    if (!isUuid(item)) continue;
    const id = item.toLowerCase();
    if (!ids.includes(id)) ids.push(id);
    if (ids.length === overlayHuntLimit) break;
  }
  return ids;
}

/** An overlay's settings from any value; null when its name or layout can't be used. */
export function readOverlaySettings(value: unknown): OverlaySettings | null {
  if (!isRecord(value)) return null;
  const name = typeof value.name === 'string' ? value.name.trim() : '';
  if (name.length < 1 || name.length > overlayNameMax) return null;
  const layout = overlayLayouts.find((l) => l === value.layout);
  if (!layout) return null;
  return {
    name,
    follow: value.follow === 'hunts' ? 'hunts' : 'latest',
    huntIds: readHuntIds(value.huntIds),
    arrange: value.arrange === 'row' ? 'row' : 'column',
    layout,
    design: readOverlayDesign(value.design),
    color: readOverlayColor(value.color),
    spriteShiny: value.spriteShiny !== false,
    showSprite: value.showSprite === true,
    showName: value.showName === true,
    showOdds: value.showOdds === true,
    showChance: value.showChance === true,
    showOthers: value.showOthers === true,
  };
}

/**
 * An `overlays` row as the app holds it; its settings fall back to a plain overlay named "Overlay"
 * when they can't be read. Null only for a row without an id and a token.
 */
export function overlayFromRow(row: unknown): Overlay | null {
  if (!isRecord(row) || typeof row.id !== 'string' || typeof row.token !== 'string') return null;
  const config = readOverlaySettings({
    name: row.name,
    follow: row.follow,
    huntIds: row.hunt_ids,
    arrange: row.arrange,
    layout: row.layout,
    design: row.design,
    color: row.color,
    spriteShiny: row.sprite_shiny,
    showSprite: row.show_sprite,
    showName: row.show_name,
    showOdds: row.show_odds,
    showChance: row.show_chance,
    showOthers: row.show_others,
  });
  return { id: row.id, token: row.token, config: config ?? fallbackSettings() };
}

/** The overlays of a list read, in its order; anything that is not a list reads as none. */
export function overlaysFromRows(rows: unknown): Overlay[] {
  if (!Array.isArray(rows)) return [];
  return rows.map(overlayFromRow).filter((o): o is Overlay => o !== null);
}

/** The values a save writes into the overlay's row; the colour is kept for the "badge" design only. */
export function overlayRowValues(settings: OverlaySettings, now: number): Record_ {
  return {
    name: settings.name,
    follow: settings.follow,
    hunt_ids: settings.huntIds,
    arrange: settings.arrange,
    layout: settings.layout,
    design: settings.design,
    color: settings.design === 'badge' ? settings.color : null,
    sprite_shiny: settings.spriteShiny,
    show_sprite: settings.showSprite,
    show_name: settings.showName,
    show_odds: settings.showOdds,
    show_chance: settings.showChance,
    show_others: settings.showOthers,
    updated_at: new Date(now).toISOString(),
  };
}

/** The overlay's page on the website, which OBS loads; a new token ends the old link. */
export function overlayLink(token: string, base: string = siteUrl): string {
  return `${base}/overlay/${encodeURIComponent(token)}`;
}

/** The overlay's page as the preview frame loads it. */
export function overlayPreviewLink(token: string, base: string = siteUrl): string {
  return `${overlayLink(token, base)}?preview=1`;
}

/** The size the overlay's page needs for n hunts when nothing has measured it. */
export function overlaySize(settings: Pick<OverlaySettings, 'layout' | 'arrange'>, n: number): OverlaySize {
  const base = overlayBaseSizes[settings.layout];
  const r = n > 1 ? n : 1;
  return settings.arrange === 'row'
    ? { width: r * base.width, height: base.height }
    : { width: base.width, height: r * base.height };
}

/**
 * The OBS source's size for the size the overlay page measured: 16 pixels more on each side,
 * rounded up to an even number. Null when the page measured nothing.
 */
export function obsSourceSize(measured: OverlaySize): OverlaySize | null {
  const { width, height } = measured;
  if (!(Number.isFinite(width) && Number.isFinite(height) && width > 0 && height > 0)) return null;
  const side = (s: number) => 2 * Math.ceil((s + 16) / 2);
  return { width: side(width), height: side(height) };
}

/** The ids of the list that are in the set, in list order. */
export function keepActiveHuntIds(ids: readonly string[], active: ReadonlySet<string>): string[] {
  return ids.filter((id) => active.has(id));
}

/** The name of a new overlay: "Main" for the first, then the first free "Overlay n" from 2. */
export function nextOverlayName(names: readonly string[]): string {
  if (names.length === 0) return 'Main';
  let n = 2;
  while (names.includes(`Overlay ${n}`)) n++;
  return `Overlay ${n}`;
}
