// The web layer's side of picture taking and text reading: the shell's capture and text commands,
// pictures of a window or display (a frame the shell makes into a JPEG) or of an OBS source, the
// text read from a picture, and the last few pictures of each console, kept so a shiny alert can
// show the encounter.
import { frameUnchanged, invoke, reuseFrameMemory } from '../shell/ipc';
import { connectObs, type ObsCall } from '../obs/obsConnection';
import { loadObsSettings } from '../obs/obsSettings';
import { pictureBlob, pictureDataUrl, type Picture, type PictureBlob, type PicturePixels } from './pictures';
import type { OcrLine } from './textMatch';
import { readWindowInstance, type WatchSettings, type WindowInstance } from '../hunts/watchSettings';

export type { Picture };

/** A window or display that can be watched; a window's id may change, its label finds it again. */
export interface CaptureTarget {
  id: string;
  label: string;
}

/**
 * What a picture is taken of: an OBS source, or a window or display with its saved label; `watch`
 * names the console whose watch of a window it is (without one, a window being set up is meant).
 */
export type PictureSource = Pick<WatchSettings, 'kind' | 'source' | 'label' | 'instance'> & { watch?: string };

/** Gives the call function over the shared OBS connection, connecting when needed. */
export type ObsCallSource = () => Promise<ObsCall>;

/** The width of every picture taken, screen and OBS alike. */
export const pictureWidth = 320;
const obsJpegQuality = 70;

export const captureTexts = {
  readFailed: (message: string) => `Reading the screen failed: ${message}`,
  shortFrame: 'The picture of that window or display came back incomplete.',
  noObsPicture: 'OBS answered without a picture.',
  badReading: 'the text came back in a form the app does not know',
} as const;

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The message of a failure, whether the shell's error text or an Error. */
export function failureMessage(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (isRecord(error) && typeof error.message === 'string') return error.message;
  return String(error);
}

/** Whether the system lets the app take pictures of the screen; any failure answers false. */
export async function captureAllowed(ask: boolean): Promise<boolean> {
  try {
    return (await invoke<unknown>('capture_allowed', { ask })) === true;
  } catch {
    return false;
  }
}

/** Opens the system's settings for screen pictures; a failure is ignored. */
export async function openCaptureSettings(): Promise<void> {
  try {
    await invoke('open_capture_settings');
  } catch {
    // Nothing to open on this system, or it could not be opened: the screen says what to do.
  }
}

/** The windows and displays that can be watched; a failure of the shell is passed on. */
export async function listCaptureTargets(): Promise<CaptureTarget[]> {
  const answer = await invoke<unknown>('capture_targets');
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((entry: unknown) =>
    isRecord(entry) && typeof entry.id === 'string' && typeof entry.label === 'string'
      ? [{ id: entry.id, label: entry.label }]
      : [],
  );
}

/** A target a watch takes now, with the evidence of the instance of a window followed. */
export interface WatchedTarget extends CaptureTarget {
  instance?: WindowInstance;
  /** Whether the console should save that evidence with its watch. */
  save?: boolean;
}

/**
 * The target that a watch (its id and saved label, and the console's id) takes now, with the label
 * it has now: the window it follows after its title changed, or its game's window found again;
 * null when it takes none or the shell cannot say. Without a console, the window being set up.
 */
export async function captureTargetOf(id: string, label: string | null, watch?: string): Promise<WatchedTarget | null> {
  try {
    const answer = await invoke<unknown>('capture_target_of', { id, label, ...(watch !== undefined ? { watch } : {}) });
    if (!isRecord(answer) || typeof answer.id !== 'string' || typeof answer.label !== 'string') return null;
    const instance = readWindowInstance(answer.instance);
    return {
      id: answer.id,
      label: answer.label,
      ...(instance ? { instance, save: answer.save === true } : {}),
    };
  } catch {
    return null;
  }
}

/** A window offered, with what tells it apart from other instances of its game. */
export interface WindowInstanceInfo {
  id: string;
  /** Its owning process and that process's command line; null when they can't be known. */
  pid: number | null;
  command: string[] | null;
  /** The consoles whose watches follow it now. */
  following: string[];
  /** The consoles whose saved window shows the game it shows. */
  sameGame: string[];
}

const texts = (v: unknown): v is string[] => Array.isArray(v) && v.every((t) => typeof t === 'string');

/** The windows offered with what tells instances apart; empty when the shell cannot say. */
export async function listCaptureInstances(): Promise<WindowInstanceInfo[]> {
  let answer: unknown;
  try {
    answer = await invoke<unknown>('capture_instances');
  } catch {
    return [];
  }
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((entry: unknown): WindowInstanceInfo[] => {
    if (!isRecord(entry) || typeof entry.id !== 'string') return [];
    const { pid, command, following, same_game: sameGame } = entry;
    return [
      {
        id: entry.id,
        pid: typeof pid === 'number' && Number.isSafeInteger(pid) && pid > 0 ? pid : null,
        command: texts(command) ? command : null,
        following: texts(following) ? following : [],
        sameGame: texts(sameGame) ? sameGame : [],
      },
    ];
  });
}

/**
 * What a frame of a window carries when the shell can tell the window's changes: the window's
 * counter on the shell's change board and its count when the frame was taken.
 */
export interface FrameStamp {
  readonly slot: number;
  readonly count: number;
}

/**
 * A frame of a window or display as the shell makes it into a picture: the JPEG (quality 80, as a
 * page's canvas makes one) and that JPEG's own pixels, decoded, which boxes are cut from.
 */
export interface ScreenFrame extends PicturePixels {
  readonly rgba: Uint8Array;
  readonly jpeg: PictureBlob;
  /** A window's frame: its stamp, while which it shows the window as it is (stillShows). */
  readonly stamp?: FrameStamp;
  /** Gives the frame's memory to a later frame; its pixels must not be read afterwards (its JPEG stays). */
  release(): void;
}

/** The 12 bytes that end a stamped frame: the slot (u32) and the count (u64), little-endian. */
const stampBytes = 12;
const noStamp = 0xffffffff;

/** Whether the window is still as the frame stamped so shows it; false when the shell cannot tell. */
export const stillShows = (stamp: FrameStamp): boolean => frameUnchanged(stamp.slot, stamp.count);

/** One picture of a source as it came: a screen frame, or the picture OBS answered. */
export type SourceFrame = ScreenFrame | { picture: Picture };

/**
 * A frame of a window or display, 320 pixels wide, as its JPEG and that JPEG's pixels, with the
 * stamp of a window's frame.
 */
export async function screenFrame(id: string, label: string | null, watch?: string): Promise<ScreenFrame> {
  const named = watch !== undefined ? { watch } : {};
  const answer = await invoke<unknown>('capture_frame', {
    id,
    label: label ?? null,
    width: pictureWidth,
    jpeg: true,
    stamp: true,
    ...named,
  });
  const bytes = answer instanceof ArrayBuffer ? new Uint8Array(answer) : answer instanceof Uint8Array ? answer : null;
  if (!bytes || bytes.byteLength < 8 + stampBytes) throw new Error(captureTexts.shortFrame);
  const header = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const width = header.getUint32(0, true);
  const height = header.getUint32(4, true);
  const end = 8 + width * height * 4;
  const stampAt = bytes.byteLength - stampBytes;
  if (width === 0 || height === 0 || stampAt <= end) {
    reuseFrameMemory(bytes);
    throw new Error(captureTexts.shortFrame);
  }
  const slot = header.getUint32(stampAt, true);
  const count = Number(header.getBigUint64(stampAt + 4, true));
  // The JPEG is copied out, so a picture kept for seconds holds its own few kilobytes, not the frame.
  return {
    rgba: bytes.subarray(8, end),
    width,
    height,
    jpeg: { bytes: bytes.slice(end, stampAt), type: 'image/jpeg' },
    ...(slot === noStamp ? {} : { stamp: { slot, count } }),
    release: () => reuseFrameMemory(bytes),
  };
}

/** A picture of a window or display, 320 pixels wide, as a JPEG data URL. */
export async function screenPicture(id: string, label: string | null, watch?: string): Promise<Picture> {
  const frame = await screenFrame(id, label, watch);
  frame.release();
  return pictureDataUrl(frame.jpeg);
}

/** A picture of an OBS source, 320 pixels wide, as the data URL OBS answers. */
export async function obsScreenshot(call: ObsCall, source: string): Promise<Picture> {
  const answer = await call('GetSourceScreenshot', {
    sourceName: source,
    imageFormat: 'jpg',
    imageWidth: pictureWidth,
    imageCompressionQuality: obsJpegQuality,
  });
  if (typeof answer.imageData !== 'string') throw new Error(captureTexts.noObsPicture);
  return answer.imageData;
}

/** The call function over the app's one OBS connection, with the saved connection settings. */
export const sharedObsCall: ObsCallSource = async () => connectObs(await loadObsSettings());

/** A picture of what a watch looks at; failures are passed on as they came. */
export async function grabPicture(watch: PictureSource, obs: ObsCallSource = sharedObsCall): Promise<Picture> {
  if (watch.kind === 'obs') return obsScreenshot(await obs(), watch.source);
  return screenPicture(watch.source, watch.label, watch.watch);
}

/** What a watch looks at, as it came: no data URL is made of a screen frame. */
export async function grabFrame(watch: PictureSource, obs: ObsCallSource = sharedObsCall): Promise<SourceFrame> {
  if (watch.kind === 'obs') return { picture: await obsScreenshot(await obs(), watch.source) };
  return screenFrame(watch.source, watch.label, watch.watch);
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function readLines(answer: unknown): OcrLine[] {
  if (!Array.isArray(answer)) throw new Error(captureTexts.readFailed(captureTexts.badReading));
  const lines: OcrLine[] = [];
  for (const entry of answer) {
    if (!isRecord(entry) || typeof entry.text !== 'string' || entry.text.trim() === '') continue;
    const { x, y, w, h, confidence } = entry;
    if (!finite(x) || !finite(y) || !finite(w) || !finite(h)) continue;
    lines.push({ text: entry.text, box: { x, y, w, h }, confidence: finite(confidence) ? confidence : 0 });
  }
  return lines;
}

/**
 * The lines of text the shell recognises in a picture (a data URL, or the encoded bytes of one),
 * in its order, blank ones dropped.
 */
export async function readScreenText(picture: Picture | PictureBlob): Promise<OcrLine[]> {
  const { bytes } = typeof picture === 'string' ? pictureBlob(picture) : picture;
  let answer: unknown;
  try {
    answer = await invoke<unknown>('read_text', { picture: bytes });
  } catch (error) {
    const message = failureMessage(error);
    throw new Error(/^reading the screen/i.test(message) ? message : captureTexts.readFailed(message), {
      cause: error,
    });
  }
  return readLines(answer);
}

/** How long a console's pictures are kept. */
export const keepPicturesMs = 5000;

/** The last few seconds of pictures of each console. */
export class PictureKeeper {
  /** Per console, its pictures; one kept as encoded bytes becomes a data URL when first asked for. */
  private readonly kept = new Map<string, { at: number; picture: Picture | PictureBlob }[]>();

  constructor(private readonly clock: () => number = Date.now) {}

  /** Keeps the picture (a data URL or its encoded bytes) as taken now, dropping the console's pictures older than 5 s. */
  keep(consoleId: string, picture: Picture | PictureBlob): void {
    const now = this.clock();
    const old = (p: { at: number }) => now - p.at > keepPicturesMs;
    let list = this.kept.get(consoleId) ?? [];
    // A console keeps its list from picture to picture (ten a second); a new one only when some go.
    if (list.some(old)) list = list.filter((p) => !old(p));
    list.push({ at: now, picture });
    this.kept.set(consoleId, list);
  }

  /** The kept picture taken nearest to the time, the earlier one on a tie; null when none is kept. */
  nearest(consoleId: string, at: number): Picture | null {
    let best: { at: number; picture: Picture | PictureBlob } | null = null;
    for (const kept of this.kept.get(consoleId) ?? []) {
      const distance = Math.abs(kept.at - at);
      if (!best) best = kept;
      else {
        const bestDistance = Math.abs(best.at - at);
        if (distance < bestDistance || (distance === bestDistance && kept.at < best.at)) best = kept;
      }
    }
    if (!best) return null;
    if (typeof best.picture !== 'string') best.picture = pictureDataUrl(best.picture);
    return best.picture;
  }

  /** Drops every picture of the console. */
  forget(consoleId: string): void {
    this.kept.delete(consoleId);
  }
}

/** The app's kept pictures. */
export const pictureKeeper = new PictureKeeper();

export const keepPicture = (consoleId: string, picture: Picture | PictureBlob): void =>
  pictureKeeper.keep(consoleId, picture);
export const nearestPicture = (consoleId: string, at: number): Picture | null => pictureKeeper.nearest(consoleId, at);
