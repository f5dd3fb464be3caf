// The line recorder of the teach-a-line flow: reads the watched source's text up to four times a
// second while the user counts three encounters by hand, notes the time of each count (a mark),
// and hands its readings and marks to the phrase learner.
import { sharedClock } from '../../base/sharedClock';
import { learnPhrases, learnTiming, type PhraseSuggestion, type TextFrame } from '../text/learnPhrases';
import { speciesIndex } from '../text/speciesTable';
import { RecordingLoop } from './recordingLoop';
import type { OcrLine } from '../text/textMatch';

export interface LineRecorderOptions {
  /** Takes a picture of the watched source and answers its recognised lines. */
  read: () => Promise<readonly OcrLine[]>;
  /** The time in milliseconds; the system clock unless given. */
  clock?: () => number;
  /** Whether `start` runs the reading loop; true unless given. */
  loop?: boolean;
  /** Waits between readings; the shared scheduler unless given. */
  wait?: (ms: number) => Promise<void>;
}

// Two marks less than this far apart are one count.
const markGapMs = 2000;
const cannotRead = "Can't read the screen right now. Is the source showing?";

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : '';
}

export class LineRecorder extends RecordingLoop {
  readonly frames: TextFrame[] = [];
  readonly marked: number[] = [];
  private readonly read: () => Promise<readonly OcrLine[]>;

  constructor(options: LineRecorderOptions) {
    super(options.clock ?? Date.now, options.loop ?? true, options.wait ?? sharedClock.wait);
    this.read = options.read;
  }

  /** The number of marks taken. */
  get marks(): number {
    return this.marked.length;
  }

  /** Notes a hand count now; refused (false) within 2 s of the previous mark. */
  mark(): boolean {
    const now = this.clock();
    const previous = this.marked[this.marked.length - 1];
    if (previous !== undefined && now - previous < markGapMs) return false;
    this.marked.push(now);
    this.tell();
    return true;
  }

  /** What the recorded readings and marks teach, best first. */
  result(): PhraseSuggestion[] {
    return learnPhrases(this.frames, this.marked, speciesIndex);
  }

  protected take(): Promise<void> {
    return this.readOnce();
  }

  /** One reading of the screen, kept with the time it finished. */
  async readOnce(): Promise<void> {
    if (!this.isRunning) return;
    const before = this.trouble;
    try {
      const lines = await this.read();
      const at = this.clock();
      this.frames.push({ at, lines });
      this.prune(at);
      this.trouble = null;
    } catch (error) {
      const message = messageOf(error);
      this.trouble = /reading the screen/i.test(message) ? message : cannotRead;
    }
    if (this.trouble !== before) this.tell();
  }

  /** Drops readings older than a minute unless they lie in some mark's window. */
  private prune(now: number): void {
    const keep = (at: number) =>
      now - at <= learnTiming.keepMs ||
      this.marked.some((mark) => at >= mark - learnTiming.beforeMs && at <= mark + learnTiming.afterMs);
    let kept = 0;
    for (const frame of this.frames) if (keep(frame.at)) this.frames[kept++] = frame;
    this.frames.length = kept;
  }
}
