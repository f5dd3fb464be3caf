// One grab per source per tick. Consoles that watch the same window, display or OBS source and
// tick at the same moment (their loops keep one beat, autoCounter.ts) share one frame, decoded
// once; each console cuts its own crops from it. A console only ever joins a grab that has not
// been sent yet, so the frame it gets is never older than the one its own grab would have taken.
// A screen frame comes from the shell with its JPEG and that JPEG's pixels, so nothing is decoded
// here; a data URL of it is made only when a console asks for one.
//
// A window's frame comes with its stamp (captureClient.ts) and is kept, with the crops cut from
// it, until the window changes: while the X server reports the window unchanged, a grab of it is
// served the kept frame, with no call to the shell and no crop cut again, and the consoles see
// the very picture they would have been given.
import {
  grabFrame,
  sharedObsCall,
  stillShows,
  type FrameStamp,
  type ObsCallSource,
  type PictureSource,
  type SourceFrame,
} from './captureClient';
import {
  decodedPixels,
  pictureBlob,
  pictureDataUrl,
  pictureSurface,
  type CropSize,
  type DecodedPicture,
  type Picture,
  type PictureBlob,
} from './pictures';
import type { Box } from '../hunts/watchSettings';

/** A source's frame, decoded. Cut it while it is lent to you; its picture may be asked for later. */
export interface SharedFrame {
  readonly width: number;
  readonly height: number;
  crop(box: Box, size: CropSize): Uint8Array;
  /** The frame's picture as its encoded bytes. */
  readonly blob: PictureBlob;
  /** The picture as it came: the data URL OBS answered, or a screen frame's JPEG bytes. */
  readonly original: Picture | PictureBlob;
  /** The frame's picture as a data URL (made when first asked for). */
  readonly picture: Picture;
}

/**
 * Runs a function once what is already due has run: the consoles due on the same beat, whose
 * ticks all start in one pass of the clock, join first.
 */
export type Defer = (fn: () => void) => void;

const afterThisPass: Defer = (fn) => queueMicrotask(fn);

interface Joiner {
  use: (frame: SharedFrame) => unknown;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

/**
 * What makes two watches look at the same thing: the OBS source, or the window or display with its
 * saved label and the process of the instance it saved (watches of one window with one instance
 * take the same window; a watch whose window was given to another console is not the same).
 */
export function sourceKey(source: PictureSource): string {
  if (source.kind === 'obs') return JSON.stringify(['obs', source.source]);
  const instance = source.instance ? [source.instance.boot, source.instance.pid, source.instance.started] : null;
  return JSON.stringify(['screen', source.source, source.label ?? null, instance]);
}

interface Decoded {
  decoded: DecodedPicture;
  blob: PictureBlob;
  original: Picture | PictureBlob;
  picture: () => Picture;
  stamp: FrameStamp | null;
}

/** A window's frame kept while the window is as it shows it. */
interface Kept {
  frame: SharedFrame;
  stamp: FrameStamp;
  close: () => void;
}

// A screen frame is cut from its JPEG's pixels, as the pictures that the watches' references were
// cut from are JPEGs: cut from the frame's own pixels, a box of text or of sharp edges drifted by
// up to 0.017 from its reference (fixtures/frames). A picture OBS answered is decoded here.
async function decodeFrame(frame: SourceFrame): Promise<Decoded> {
  if ('picture' in frame) {
    const { picture } = frame;
    const blob = pictureBlob(picture); // what OBS answered must be a picture
    return {
      decoded: await pictureSurface().decode(picture, () => blob),
      blob,
      original: picture,
      picture: () => picture,
      stamp: null,
    };
  }
  const { jpeg } = frame;
  let picture: Picture | null = null;
  const decoded = { ...decodedPixels(frame), close: () => frame.release() };
  return {
    decoded,
    blob: jpeg,
    original: jpeg,
    picture: () => (picture ??= pictureDataUrl(jpeg)),
    stamp: frame.stamp ?? null,
  };
}

/**
 * The frame as the consoles are lent it; each crop is cut once, whoever asks for it again with the
 * same box and size (a watch's boxes stay the same objects until its settings change).
 */
function sharedFrame({ decoded, blob, original, picture }: Decoded): SharedFrame {
  const crops = new Map<Box, Map<CropSize, Uint8Array>>();
  return {
    width: decoded.width,
    height: decoded.height,
    crop: (box, size) => {
      let sizes = crops.get(box);
      if (!sizes) crops.set(box, (sizes = new Map()));
      let crop = sizes.get(size);
      if (!crop) sizes.set(size, (crop = decoded.crop(box, size)));
      return crop;
    },
    blob,
    original,
    get picture() {
      return picture();
    },
  };
}

export class FrameShare {
  /** Per source, the consoles waiting for the grab that is about to be sent. */
  private readonly waiting = new Map<string, Joiner[]>();
  /** Per window, its last frame, while it may still show the window as it is. */
  private readonly kept = new Map<string, Kept>();

  constructor(
    private readonly take: (source: PictureSource, obs: ObsCallSource) => Promise<SourceFrame> = grabFrame,
    private readonly defer: Defer = afterThisPass,
    private readonly unchanged: (stamp: FrameStamp) => boolean = stillShows,
  ) {}

  /**
   * Lends `use` the next frame of the source, taken after this call (or the kept frame of a
   * window the X server reports unchanged since), and gives what it answers. `use` runs at once
   * when the frame is there, with no wait inside; a failed grab fails them all.
   */
  use<T>(source: PictureSource, use: (frame: SharedFrame) => T, obs: ObsCallSource = sharedObsCall): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const key = sourceKey(source);
      const joiner: Joiner = { use, resolve: resolve as (value: unknown) => void, reject };
      const joiners = this.waiting.get(key);
      if (joiners) {
        joiners.push(joiner);
        return;
      }
      const batch = [joiner];
      this.waiting.set(key, batch);
      this.defer(() => {
        if (this.waiting.get(key) === batch) this.waiting.delete(key);
        void this.serve(source, key, obs, batch);
      });
    });
  }

  /** Lets go of the frames kept of every source but these. */
  keepOnly(sources: readonly PictureSource[]): void {
    const wanted = new Set(sources.map(sourceKey));
    for (const key of [...this.kept.keys()]) if (!wanted.has(key)) this.drop(key);
  }

  private async serve(source: PictureSource, key: string, obs: ObsCallSource, joiners: Joiner[]): Promise<void> {
    const kept = this.kept.get(key);
    if (kept && this.unchanged(kept.stamp)) {
      lend(kept.frame, joiners);
      return;
    }
    let taken: Decoded;
    try {
      taken = await decodeFrame(await this.take(source, obs));
    } catch (error) {
      this.drop(key);
      for (const joiner of joiners) joiner.reject(error);
      return;
    }
    const frame = sharedFrame(taken);
    const close = () => taken.decoded.close();
    try {
      lend(frame, joiners);
    } finally {
      if (taken.stamp) this.keep(key, { frame, stamp: taken.stamp, close });
      else {
        this.drop(key);
        close();
      }
    }
  }

  private keep(key: string, kept: Kept): void {
    this.kept.get(key)?.close();
    this.kept.set(key, kept);
  }

  private drop(key: string): void {
    this.kept.get(key)?.close();
    this.kept.delete(key);
  }
}

/** Hands each console the frame, and it what it answers. */
function lend(frame: SharedFrame, joiners: readonly Joiner[]): void {
  for (const joiner of joiners) {
    try {
      joiner.resolve(joiner.use(frame));
    } catch (error) {
      joiner.reject(error);
    }
  }
}

/** The app's frames: every console's grab goes through it. */
export const frameShare = new FrameShare();
