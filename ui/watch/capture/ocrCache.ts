// The text of each console's screen, read in the background. Recognition is slow, so a watch loop
// never waits for it: each call hands out the lines of the last reading that finished and, at
// most every 250 ms, starts a new reading when the picture has changed or the lines have grown
// old. A console has at most one reading in flight; a failed reading is reported by every call
// until a later one succeeds.
import { readScreenText } from './captureClient';
import { withDecoded, wholePicture, type Picture, type PictureBlob } from './pictures';
import { pictureDifference } from '../regions/regionMatching';
import type { OcrLine } from '../text/textMatch';

/** The size of the picture signature that tells whether the picture changed. */
export const signatureGrid = { width: 16, height: 9 } as const;

export const ocrTiming = {
  /** Least time between two checks of a console. */
  checkMs: 250,
  /** Lines this old are read again even when the picture looks the same. */
  staleMs: 750,
  /** A picture that changed this much is read again at once. */
  change: 0.01,
} as const;

export interface OcrCacheEntry {
  /** The lines of the last good reading, or null before the first one finished. */
  lines: readonly OcrLine[] | null;
  /** The 16 × 9 RGB signature of the picture of the last good reading. */
  signature: Uint8Array | null;
  /** When the last good reading finished. */
  at: number;
  /** When the console was last checked. */
  checked: number;
  /** A reading is in flight. */
  busy: boolean;
  /** The last reading's failure, or null. */
  error: unknown;
}

/** Whether a console's screen should be read again, given how much its picture changed. */
export function shouldReread(entry: OcrCacheEntry, now: number, change: number): boolean {
  return entry.lines === null || change >= ocrTiming.change || now - entry.at >= ocrTiming.staleMs;
}

const freshEntry = (): OcrCacheEntry => ({
  lines: null,
  signature: null,
  at: -Infinity,
  checked: -Infinity,
  busy: false,
  error: null,
});

export class OcrCache {
  private readonly entries = new Map<string, OcrCacheEntry>();

  constructor(
    private readonly read: (picture: Picture | PictureBlob) => Promise<readonly OcrLine[]> = readScreenText,
    private readonly clock: () => number = Date.now,
  ) {}

  /** The console's entry as it stands (for the screens and tests); undefined before its first check. */
  entry(consoleId: string): Readonly<OcrCacheEntry> | undefined {
    return this.entries.get(consoleId);
  }

  /**
   * The console's latest lines for a picture (a data URL or its encoded bytes) whose signature
   * `signature` gives (asked only when a check is due), or null before the first reading; throws
   * the last reading's failure.
   */
  linesFor(consoleId: string, picture: Picture | PictureBlob, signature: () => Uint8Array): readonly OcrLine[] | null {
    let entry = this.entries.get(consoleId);
    if (!entry) {
      entry = freshEntry();
      this.entries.set(consoleId, entry);
    }
    const now = this.clock();
    if (!entry.busy && now - entry.checked >= ocrTiming.checkMs) {
      entry.checked = now;
      const taken = signature();
      const change = entry.signature ? pictureDifference(taken, entry.signature) : 1;
      if (shouldReread(entry, now, change)) this.start(consoleId, entry, picture, taken);
    }
    if (entry.error !== null) throw entry.error;
    return entry.lines;
  }

  /** `linesFor` with the signature cut from the picture itself. */
  async ocrLinesFor(consoleId: string, picture: Picture): Promise<readonly OcrLine[] | null> {
    return withDecoded(picture, (decoded) =>
      this.linesFor(consoleId, picture, () => decoded.crop(wholePicture, signatureGrid)),
    );
  }

  /**
   * Forgets the console's readings: the next call starts afresh, and a reading still in flight
   * for it is dropped when it lands (its lines belong to what the console watched before).
   */
  forget(consoleId: string): void {
    this.entries.delete(consoleId);
  }

  private start(consoleId: string, entry: OcrCacheEntry, picture: Picture | PictureBlob, signature: Uint8Array): void {
    entry.busy = true;
    const current = () => this.entries.get(consoleId) === entry;
    let reading: Promise<readonly OcrLine[]>;
    try {
      reading = this.read(picture);
    } catch (error) {
      reading = Promise.reject(error);
    }
    reading.then(
      (lines) => {
        entry.busy = false;
        if (!current()) return;
        entry.lines = lines;
        entry.signature = signature;
        entry.at = this.clock();
        entry.error = null;
      },
      (error: unknown) => {
        entry.busy = false;
        if (current()) entry.error = error ?? new Error('Reading the screen failed.');
      },
    );
  }
}

/** The app's one OCR cache. */
export const ocrCache = new OcrCache();

/** The console's latest recognised lines for this picture (one reading behind), or null. */
export const ocrLinesFor = (consoleId: string, picture: Picture): Promise<readonly OcrLine[] | null> =>
  ocrCache.ocrLinesFor(consoleId, picture);
