// The frame grabber: the one call through which the auto-count engine gets everything it needs
// for one tick of a console. It takes a picture of the console's source, keeps it for the shiny
// alert, cuts every enabled region and the shiny box out of it and, for a text watch, adds the
// console's latest recognised lines. The picture is decoded once and every crop is cut from it.
import type { Input } from '../hunts/consoles';
import { grabPicture, pictureKeeper, sharedObsCall, type ObsCallSource, type PictureKeeper, type PictureSource } from './captureClient';
import { ocrCache, signatureGrid, type OcrCache } from './ocrCache';
import { withDecoded, wholePicture, type Picture } from './pictures';
import { locatePokemonBox, type GameReadingProfile } from './profiles';
import { speciesIndex } from './speciesTable';
import type { OcrLine } from './textMatch';
import { regionGrid } from './watchSettings';

/** Region id → the region's 48 × 27 RGB crop; the shiny crop under `shinyGridKey`. */
export type Grids = ReadonlyMap<string, Uint8Array>;

/** Text watches: the crops and the console's latest lines (null before the first reading). */
export interface TextGrab {
  grids: Grids;
  text: readonly OcrLine[] | null;
}

/** What one grab gives: the crops of a region watch, or the crops and lines of a text watch. */
export type GrabResult = Grids | TextGrab;

export const shinyGridKey = 'shiny';

export function isTextGrab(result: GrabResult): result is TextGrab {
  return !(result instanceof Map);
}

/** Takes one console's crops; null for a console without a watch; fails when no picture came. */
export interface FrameGrab {
  (input: Input): Promise<GrabResult | null>;
  /** Forgets what was kept for the console (pictures, readings): it watches something else now. */
  forget?(consoleId: string): void;
}

export interface GrabberParts {
  grabPicture: (watch: PictureSource, obs: ObsCallSource) => Promise<Picture>;
  keeper: PictureKeeper;
  ocr: OcrCache;
}

const appParts: GrabberParts = { grabPicture, keeper: pictureKeeper, ocr: ocrCache };

/**
 * The frame grabber over an OBS connection and the reading profile of each console's game,
 * which places the shiny box of a text watch from the text on screen.
 */
export function makeFrameGrabber(
  obs: ObsCallSource = sharedObsCall,
  profileOf: (input: Input) => GameReadingProfile | null = () => null,
  parts: GrabberParts = appParts,
): FrameGrab {
  const grab: FrameGrab = async (input) => {
    const watch = input.auto;
    if (!watch) return null;
    const picture = await parts.grabPicture(watch, obs);
    parts.keeper.keep(input.id, picture);
    return withDecoded(picture, (decoded): GrabResult => {
      const grids = new Map<string, Uint8Array>();
      for (const region of watch.regions) {
        if (region.enabled) grids.set(region.id, decoded.crop(region.box, regionGrid));
      }
      if (!watch.text) {
        if (watch.shiny) grids.set(shinyGridKey, decoded.crop(watch.shiny.box, regionGrid));
        return grids;
      }
      const lines = parts.ocr.linesFor(input.id, picture, () => decoded.crop(wholePicture, signatureGrid));
      if (watch.shiny) {
        const profile = profileOf(input);
        const viewId = watch.text.phrase.kind === 'gift' ? 'summary' : 'battle';
        const view = profile?.views.find((v) => v.id === viewId);
        if (profile && view) {
          const aspects = { picture: decoded.width / decoded.height, game: profile.aspect };
          const box = lines && lines.length > 0 ? locatePokemonBox(view, lines, speciesIndex, aspects) : null;
          if (box) grids.set(shinyGridKey, decoded.crop(box, regionGrid));
        } else {
          grids.set(shinyGridKey, decoded.crop(watch.shiny.box, regionGrid));
        }
      }
      return { grids, text: lines };
    });
  };
  grab.forget = (consoleId) => {
    parts.keeper.forget(consoleId);
    parts.ocr.forget(consoleId);
  };
  return grab;
}
