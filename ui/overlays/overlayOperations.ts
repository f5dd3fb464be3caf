// What the overlays screen asks of the website and of OBS: the user's overlays, making one, saving
// one, a new link, deleting one, and placing or resizing its browser source. Nothing here throws:
// each operation answers what the screen shows next.
import { overlayColumns } from '../cloud/columns';
import type { DataClient } from '../cloud/dataClient';
import { connectObs, ObsError, obsErrorText } from '../obs/obsConnection';
import { loadObsSettings } from '../obs/obsSettings';
import { placeOverlaySource, resizeOverlaySource } from './obsSources';
import { sameSettings } from './overlayEditing';
import {
  nextOverlayName,
  obsSourceSize,
  overlayLink,
  overlayRowValues,
  overlaySize,
  overlaysFromRows,
  readOverlaySettings,
  type Overlay,
  type OverlaySettings,
  type OverlaySize,
} from './overlayRecords';

/** One line of the screen's message: a text, and whether it reports a failure. */
export interface ScreenMessage {
  text: string;
  failure: boolean;
}

export const overlaysTexts = {
  title: 'Overlays',
  makeFirst: 'Make an overlay',
  makeMore: '+ New',
  makeFailed: "Couldn't make an overlay. Try again.",
  nameMissing: 'Give the overlay a name.',
  saveFailed: "Couldn't save. Try again.",
  saved: 'Saved. An open overlay picks it up within a few seconds.',
  savedAndResized: 'Saved, and its OBS source resized to fit.',
  linkFailed: "Couldn't make a new link. Try again.",
  linkMade: 'New link made. Add it to OBS again.',
  deleteFailed: "Couldn't delete it. Try again.",
  saveFirst: 'Save your changes first, then add it to OBS.',
  added: (name: string) => `Added "${name}" to the scene on air in OBS.`,
  updated: (name: string) => `Updated "${name}" in OBS.`,
  noBrowserSource:
    "This OBS has no browser source, so it can't show overlays. Install OBS Studio from Flathub (com.obsproject.Studio), which has it.",
  copied: 'Link copied.',
  confirmLink: 'The old link stops working.',
  confirmDelete: 'Delete this overlay?',
} as const;

const failure = (text: string): ScreenMessage => ({ text, failure: true });

/** OBS's answer to a request for an input kind it does not have (a build without browser sources). */
const obsInvalidInputKind = 605;

/**
 * What "Add to OBS" says when it failed: the connection's text, unless this OBS cannot make a
 * browser source at all, which no retry mends.
 */
export function placementFailureText(error: unknown): string {
  if (error instanceof ObsError && error.code === obsInvalidInputKind) return overlaysTexts.noBrowserSource;
  return obsErrorText(error);
}
const done = (text: string): ScreenMessage => ({ text, failure: false });

/** The user's overlays in the order they were made; a failed read counts as none. */
export async function loadOverlays(client: DataClient): Promise<Overlay[]> {
  const result = await client.from('overlays').select(overlayColumns).order('created_at').order('id');
  return result.error ? [] : overlaysFromRows(result.data);
}

/** Makes an overlay named after the ones there are; answers its id, or the failure to show. */
export async function createOverlay(client: DataClient, existing: readonly Overlay[]): Promise<string | ScreenMessage> {
  const name = nextOverlayName(existing.map((o) => o.config.name));
  const result = await client.rpc('create_overlay', { p_name: name });
  return typeof result.data === 'string' ? result.data : failure(overlaysTexts.makeFailed);
}

/** Saves the working copy into the overlay's row; null when it was saved, else the failure to show. */
export async function saveOverlay(
  client: DataClient,
  overlayId: string,
  working: OverlaySettings,
  now: number,
): Promise<ScreenMessage | null> {
  const settings = readOverlaySettings(working);
  if (!settings) return failure(overlaysTexts.nameMissing);
  const result = await client.from('overlays').update(overlayRowValues(settings, now)).eq('id', overlayId).select('id');
  if (result.error || !Array.isArray(result.data) || result.data.length !== 1) return failure(overlaysTexts.saveFailed);
  return null;
}

/**
 * Sizes the overlay's OBS source to what the preview measured. False when there is nothing to size,
 * when OBS holds no source of the overlay, or when OBS can't be reached: the save stays quiet about it.
 */
export async function resizeAfterSave(overlayId: string, measured: OverlaySize | null): Promise<boolean> {
  const size = measured ? obsSourceSize(measured) : null;
  if (!size) return false;
  try {
    const call = await connectObs(await loadObsSettings());
    return await resizeOverlaySource(call, overlayId, size);
  } catch {
    return false;
  }
}

/** Replaces the overlay's link; null when done, else the failure to show. */
export async function makeNewLink(client: DataClient, overlayId: string): Promise<ScreenMessage | null> {
  const result = await client.rpc('new_overlay_link', { p_id: overlayId });
  return typeof result.data === 'string' ? null : failure(overlaysTexts.linkFailed);
}

/** Deletes the overlay; null when done, else the failure to show. */
export async function deleteOverlay(client: DataClient, overlayId: string): Promise<ScreenMessage | null> {
  const result = await client.from('overlays').delete().eq('id', overlayId);
  return result.error ? failure(overlaysTexts.deleteFailed) : null;
}

/**
 * The size of the overlay's OBS source: what the preview measured, with room around it; before
 * the preview has measured anything, what the saved settings need for the hunts followed.
 */
export function placementSize(
  saved: OverlaySettings,
  working: OverlaySettings,
  measured: OverlaySize | null,
): OverlaySize {
  const fitted = measured ? obsSourceSize(measured) : null;
  if (fitted) return fitted;
  const hunts = saved.follow === 'hunts' ? Math.max(working.huntIds.length, 1) : 1;
  return overlaySize(saved, hunts);
}

/**
 * Places the overlay's browser source in OBS, or brings it up to date, with the saved settings;
 * refused while the working copy holds unsaved changes. `saved` is the overlay's saved settings
 * with its hunts limited to those on the go.
 */
export async function addToObs(
  overlay: Overlay,
  saved: OverlaySettings,
  working: OverlaySettings,
  measured: OverlaySize | null,
): Promise<ScreenMessage> {
  if (!sameSettings(working, saved)) return failure(overlaysTexts.saveFirst);
  const name = overlay.config.name;
  try {
    const call = await connectObs(await loadObsSettings());
    const size = placementSize(saved, working, measured);
    const placed = await placeOverlaySource(call, { id: overlay.id, name, url: overlayLink(overlay.token), ...size });
    return done(placed === 'added' ? overlaysTexts.added(name) : overlaysTexts.updated(name));
  } catch (e) {
    return failure(placementFailureText(e));
  }
}
