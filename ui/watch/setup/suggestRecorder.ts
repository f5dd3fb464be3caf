// The box recorder behind "Find it for me": while the user counts three encounters by hand it
// keeps small frames of the watched source about four times a second and notes which frame was on
// screen at each count. Its result is the box the finder suggests, with a reference picture made
// from the marked encounters, ready to be saved as a watch region.
import { sharedClock } from '../../base/sharedClock';
import {
  averageGrids,
  encountersTooClose,
  suggestBox,
  suggestGrid,
  suggestTuning,
  type GridFrame,
} from '../regions/suggestBox';
import type { Picture } from '../capture/pictures';
import { RecordingLoop } from './recordingLoop';
import { encodeReference, regionGrid, type Box } from '../../model/watchSettings';

export type GrabPicture = () => Promise<Picture>;
/** Crops a picture at a box, scaled to the given size, as RGB bytes (3 a pixel, row by row). */
export type CutPicture = (picture: Picture, box: Box, size: { width: number; height: number }) => Promise<Uint8Array>;

export type BoxSuggestion = { box: Box; reference: string; picture: Picture } | { problem: string };

interface MarkedFrame {
  at: number;
  picture: Picture;
  grid: Uint8Array;
  /** The clock time of the count. */
  pressed: number;
}

export const boxRecorderTexts = {
  noPicture: 'No picture right now. Is the source showing?',
  notFound:
    "Couldn't find something that shows once per encounter. Try three more, counting each one as soon as it shows, or draw it yourself.",
  unreadable: "Couldn't read the pictures of those encounters. Try again.",
  tooClose:
    'Those encounters came too close together to tell apart: the battle has to be gone for 2 seconds between encounters. Try three more with a little more time between them, or draw it yourself.',
} as const;

const mostFrames = 960;
const wholePicture: Box = { x: 0, y: 0, w: 1, h: 1 };

export class BoxRecorder extends RecordingLoop {
  /** Frames oldest first, the last 960 (4 minutes at full rate). */
  readonly frames: GridFrame[] = [];
  readonly marked: MarkedFrame[] = [];
  latest: { at: number; picture: Picture; grid: Uint8Array } | null = null;

  constructor(
    private readonly grab: GrabPicture,
    private readonly cut: CutPicture,
    clock: () => number = Date.now,
    loop: boolean = true,
  ) {
    super(clock, loop, (ms) => sharedClock.wait(ms));
  }

  get marks(): number {
    return this.marked.length;
  }

  protected take(): Promise<void> {
    return this.frame();
  }

  /** Takes one frame of the source; a failure sets the problem until a later frame succeeds. */
  async frame(): Promise<void> {
    if (!this.isRunning) return;
    const at = this.clock();
    const before = this.trouble;
    try {
      const picture = await this.grab();
      const grid = await this.cut(picture, wholePicture, suggestGrid);
      if (grid.length !== suggestGrid.bytes) throw new Error('wrong grid size');
      this.frames.push({ at, grid });
      if (this.frames.length > mostFrames) this.frames.splice(0, this.frames.length - mostFrames);
      this.latest = { at, picture, grid };
      this.trouble = null;
    } catch {
      this.trouble = boxRecorderTexts.noPicture;
    }
    if (this.trouble !== before) this.tell();
  }

  /** Notes the frame on screen now as an encounter; refused before any frame or within 2 s of the last mark. */
  mark(): boolean {
    const now = this.clock();
    const previous = this.marked.at(-1);
    if (!this.latest || (previous && now - previous.pressed < suggestTuning.markGapMs)) return false;
    this.marked.push({ ...this.latest, pressed: now });
    this.tell();
    return true;
  }

  /** The suggested box with its reference, or the problem to show. */
  async result(avoid: Box | null): Promise<BoxSuggestion> {
    const marks = this.marked.map(({ at, grid }) => ({ at, grid }));
    const box = suggestBox(this.frames, marks, avoid);
    if (!box) {
      const tooClose = encountersTooClose(this.frames, marks, avoid);
      return { problem: tooClose ? boxRecorderTexts.tooClose : boxRecorderTexts.notFound };
    }
    const pictures = this.marked.map((m) => m.picture);
    let crops: Uint8Array[];
    try {
      crops = await Promise.all(pictures.map((picture) => this.cut(picture, box, regionGrid)));
    } catch {
      return { problem: boxRecorderTexts.unreadable };
    }
    if (crops.some((crop) => crop.length !== regionGrid.bytes)) return { problem: boxRecorderTexts.unreadable };
    return { box, reference: encodeReference(averageGrids(crops)), picture: pictures[pictures.length - 1] };
  }
}
