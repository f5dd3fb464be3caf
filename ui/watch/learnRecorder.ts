// The line recorder of the teach-a-line flow: reads the watched source's text up to four times a
// second while the user counts three encounters by hand, notes the time of each count (a mark),
// and hands its readings and marks to the phrase learner.
import { sharedClock } from '../base/sharedClock';
import { learnPhrases, learnTiming, type PhraseSuggestion, type TextFrame } from './learnPhrases';
import { speciesIndex } from './speciesTable';
import type { OcrLine } from './textMatch';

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

// A reading every 250 ms at most, and never less than 10 ms of rest between two.
const readingPeriodMs = 250;
const leastRestMs = 10;
// Two marks less than this far apart are one count.
const markGapMs = 2000;
const cannotRead = "Can't read the screen right now. Is the source showing?";

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : '';
}

export class LineRecorder {
  readonly frames: TextFrame[] = [];
  readonly marked: number[] = [];
  private running = false;
  private looping = false;
  private trouble: string | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly read: () => Promise<readonly OcrLine[]>;
  private readonly clock: () => number;
  private readonly loop: boolean;
  private readonly wait: (ms: number) => Promise<void>;

  constructor(options: LineRecorderOptions) {
    this.read = options.read;
    this.clock = options.clock ?? Date.now;
    this.loop = options.loop ?? true;
    this.wait = options.wait ?? sharedClock.wait;
  }

  /** The number of marks taken. */
  get marks(): number {
    return this.marked.length;
  }

  /** The current problem text, or null. */
  get problem(): string | null {
    return this.trouble;
  }

  get isRunning(): boolean {
    return this.running;
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    // A loop still resting after a stop picks up again by itself; only start one when none runs.
    if (this.loop && !this.looping) this.runLoop().catch(() => {});
  }

  /** The loop ends after its current reading. */
  stop(): void {
    this.running = false;
  }

  /** Adds a listener, called whenever a mark is taken or the problem changes; answers its remover. */
  onChange(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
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

  /** One reading of the screen, kept with the time it finished. */
  async readOnce(): Promise<void> {
    if (!this.running) return;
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

  private async runLoop(): Promise<void> {
    this.looping = true;
    try {
      while (this.running) {
        const began = this.clock();
        await this.readOnce();
        if (!this.running) break;
        await this.wait(Math.max(leastRestMs, readingPeriodMs - (this.clock() - began)));
      }
    } finally {
      this.looping = false;
    }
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

  private tell(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch {
        // One listener's fault does not stop the recorder or the others.
      }
    }
  }
}
