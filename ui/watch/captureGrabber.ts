// The frame grabber: the one call through which the auto-count engine gets everything it needs
// for one tick of a console. It takes the next frame of the console's source (shared with the
// other consoles that look at that source at the same moment, frameShare.ts), keeps its picture
// for the shiny alert, cuts every enabled region and the shiny box out of it and, for a text watch,
// adds the console's latest recognised lines. Every crop is cut from the frame's decoded pixels,
// and no data URL is made on the way: one is made of a kept picture only when it is shown.
import type { Input } from '../hunts/consoles';
import { pictureKeeper, readScreenText, sharedObsCall, type ObsCallSource, type PictureKeeper } from './captureClient';
import { frameShare, type FrameShare } from './frameShare';
import { ocrCache, signatureGrid, type OcrCache } from './ocrCache';
import { wholePicture, type Picture } from './pictures';
import { locatePokemonBox, type GameReadingProfile } from './profiles';
import { speciesIndex } from './speciesTable';
import type { OcrLine } from './textMatch';
import { watchedWindows, windowWatchTeller } from './watchedWindows';
import { regionGrid } from '../hunts/watchSettings';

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
  /** Gets the text recogniser ready for a console that is about to read its screen. */
  warm?(input: Input): void;
  /** Hears the consoles whenever they change: the shell shares the game windows out among their watches. */
  watching?(inputs: readonly Input[]): void;
}

export interface GrabberParts {
  frames: Pick<FrameShare, 'use'> & Partial<Pick<FrameShare, 'keepOnly'>>;
  keeper: PictureKeeper;
  ocr: OcrCache;
  /** Reads a picture's text (the recogniser is warmed with it). */
  read: (picture: Picture) => Promise<unknown>;
}

const appParts: GrabberParts = { frames: frameShare, keeper: pictureKeeper, ocr: ocrCache, read: readScreenText };

/** A white 8 × 8 PNG: what the recogniser is warmed with. */
export const blankPicture: Picture =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAD0lEQVR42mP4jwMwDC0JALoev0GJ6La7AAAAAElFTkSuQmCC';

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
    return parts.frames.use(
      { ...watch, watch: input.id },
      (frame): GrabResult => {
        parts.keeper.keep(input.id, frame.original);
        const grids = new Map<string, Uint8Array>();
        for (const region of watch.regions) {
          if (region.enabled) grids.set(region.id, frame.crop(region.box, regionGrid));
        }
        if (!watch.text) {
          if (watch.shiny) grids.set(shinyGridKey, frame.crop(watch.shiny.box, regionGrid));
          return grids;
        }
        const lines = parts.ocr.linesFor(input.id, frame.blob, () => frame.crop(wholePicture, signatureGrid));
        if (watch.shiny) {
          const profile = profileOf(input);
          const viewId = watch.text.phrase.kind === 'gift' ? 'summary' : 'battle';
          const view = profile?.views.find((v) => v.id === viewId);
          if (profile && view) {
            const aspects = { picture: frame.width / frame.height, game: profile.aspect };
            const box = lines && lines.length > 0 ? locatePokemonBox(view, lines, speciesIndex, aspects) : null;
            if (box) grids.set(shinyGridKey, frame.crop(box, regionGrid));
          } else {
            grids.set(shinyGridKey, frame.crop(watch.shiny.box, regionGrid));
          }
        }
        return { grids, text: lines };
      },
      obs,
    );
  };
  grab.forget = (consoleId) => {
    parts.keeper.forget(consoleId);
    parts.ocr.forget(consoleId);
  };
  grab.warm = (input) => {
    // The recogniser builds its engine at its first reading: let that be this blank one, not
    // the reading of the first encounter. Whatever it answers is of no use.
    if (input.auto?.text) parts.read(blankPicture).catch(() => {});
  };
  const tellShell = windowWatchTeller();
  let windowsTold = '';
  grab.watching = (inputs) => {
    tellShell(inputs);
    // A source no console watches any more needs no kept frame; and when the watches of windows
    // change, the shell may share the windows out anew: every window's next frame is taken.
    const windows = JSON.stringify(watchedWindows(inputs));
    const stillWatched = windows === windowsTold ? inputs.flatMap((input) => (input.auto ? [input.auto] : [])) : [];
    windowsTold = windows;
    parts.frames.keepOnly?.(stillWatched);
  };
  return grab;
}
