// An overlay's browser source in OBS: found by its name alone (the app's prefix at the start, the
// first 4 characters of the overlay's id at the end, whatever the user made of the middle), resized
// after a save, and placed or brought up to date by "Add to OBS". Nothing is kept between calls:
// every operation asks OBS for its browser sources anew, and sends its requests one by one.
import { obsSourcePrefix, ObsError, type ObsCall } from '../obs/obsConnection';
import type { OverlaySize } from './overlayRecords';

export const browserSourceKind = 'browser_source';

const ending = (overlayId: string) => ` · ${overlayId.slice(0, 4)}`;

/** The name the app gives an overlay's source. */
export function overlaySourceName(overlayId: string, name: string): string {
  return `${obsSourcePrefix}${name}${ending(overlayId)}`;
}

/** Whether a source name is that of the overlay's source. */
export function isOverlaySourceName(sourceName: string, overlayId: string): boolean {
  return sourceName.startsWith(obsSourcePrefix) && sourceName.endsWith(ending(overlayId));
}

/** The name of the overlay's browser source in OBS, the first in OBS's order; null when there is none. */
export async function findOverlaySource(call: ObsCall, overlayId: string): Promise<string | null> {
  const { inputs } = await call('GetInputList', { inputKind: browserSourceKind });
  if (!Array.isArray(inputs)) return null;
  for (const input of inputs) {
    const name: unknown =
      typeof input === 'object' && input !== null ? (input as { inputName?: unknown }).inputName : null;
    if (typeof name === 'string' && isOverlaySourceName(name, overlayId)) return name;
  }
  return null;
}

/** Sizes the overlay's source; false when OBS has none. */
export async function resizeOverlaySource(call: ObsCall, overlayId: string, size: OverlaySize): Promise<boolean> {
  const name = await findOverlaySource(call, overlayId);
  if (name === null) return false;
  await call('SetInputSettings', { inputName: name, inputSettings: { width: size.width, height: size.height } });
  return true;
}

export interface OverlayPlacement extends OverlaySize {
  id: string;
  name: string;
  /** The overlay link, as OBS loads it. */
  url: string;
}

/**
 * Brings the overlay's source up to date (its name, link and size), or makes it in the scene on
 * air. A failed request ends the operation with OBS's failure; what was done before it stays done.
 */
export async function placeOverlaySource(call: ObsCall, overlay: OverlayPlacement): Promise<'updated' | 'added'> {
  const wanted = overlaySourceName(overlay.id, overlay.name);
  const inputSettings = { url: overlay.url, width: overlay.width, height: overlay.height };
  const found = await findOverlaySource(call, overlay.id);
  if (found !== null) {
    if (found !== wanted) await call('SetInputName', { inputName: found, newInputName: wanted });
    await call('SetInputSettings', { inputName: wanted, inputSettings });
    return 'updated';
  }
  const { currentProgramSceneName: sceneName } = await call('GetCurrentProgramScene');
  if (typeof sceneName !== 'string') throw new ObsError(0, 'OBS named no scene on air.');
  await call('CreateInput', { sceneName, inputName: wanted, inputKind: browserSourceKind, inputSettings });
  return 'added';
}
