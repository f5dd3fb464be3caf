// What the overlays screen works out from the application state and the overlay being edited: the
// hunts an overlay can follow, the consoles' hunts, the working copy and how it compares with what
// is saved, and the preview's height.
import type { Input } from '../model/consoles';
import type { Hunt } from '../model/huntRecords';
import { keepActiveHuntIds, overlayHuntLimit, type Overlay, type OverlaySettings } from './overlayRecords';

/** The hunts an overlay can follow: active ones whose count is known, in the state's order. */
export function huntsOnTheGo(hunts: readonly Hunt[]): Hunt[] {
  return hunts.filter((h) => h.status === 'active' && h.countKnown);
}

/** The hunts the consoles count, in console order, each once, those on the go only, at most 4. */
export function countingSetup(inputs: readonly Input[], onTheGo: ReadonlySet<string>): string[] {
  const ids: string[] = [];
  for (const input of inputs) {
    const id = input.huntId;
    if (id !== null && onTheGo.has(id) && !ids.includes(id)) ids.push(id);
  }
  return ids.slice(0, overlayHuntLimit);
}

/** The overlay's saved settings, following only the hunts still on the go. */
export function savedOnTheGo(overlay: Overlay, onTheGo: ReadonlySet<string>): OverlaySettings {
  return { ...overlay.config, huntIds: keepActiveHuntIds(overlay.config.huntIds, onTheGo) };
}

/** Whether two settings hold the same values, field by field, the hunts in the same order. */
export function sameSettings(a: OverlaySettings, b: OverlaySettings): boolean {
  const keys = Object.keys(a) as (keyof OverlaySettings)[];
  return keys.every((key) => {
    const x = a[key];
    const y = b[key];
    if (Array.isArray(x) && Array.isArray(y)) return x.length === y.length && x.every((id, i) => id === y[i]);
    return x === y;
  });
}

/** The followed hunts after a tick (added at the end, at most 4 in all) or an untick (removed). */
export function tickHunt(huntIds: readonly string[], huntId: string, ticked: boolean): string[] {
  const rest = huntIds.filter((id) => id !== huntId);
  if (!ticked) return rest;
  if (huntIds.includes(huntId)) return [...huntIds];
  return huntIds.length < overlayHuntLimit ? [...huntIds, huntId] : [...huntIds];
}

/** The preview box's height in points: one row of 190, and 110 for each further stacked hunt, at most 420. */
export function previewHeight(settings: Pick<OverlaySettings, 'follow' | 'arrange' | 'huntIds'>): number {
  const rows = settings.follow === 'hunts' && settings.arrange === 'column' ? Math.max(settings.huntIds.length, 1) : 1;
  return Math.min(190 + (rows - 1) * 110, 420);
}
