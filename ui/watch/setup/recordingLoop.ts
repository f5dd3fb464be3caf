// What the two recorders of the setup flows share (the line recorder of "teach a line" and the
// box recorder of "Find it for me"): while running, one reading of the watched source about four
// times a second, with one loop however often it starts; the problem of the last reading; and
// listeners told of every mark and every change of the problem.

// A reading every 250 ms at most, and never less than 10 ms of rest between two.
const readingPeriodMs = 250;
const leastRestMs = 10;

export abstract class RecordingLoop {
  protected trouble: string | null = null;
  private running = false;
  private looping = false;
  private readonly listeners = new Set<() => void>();

  /** `loop`: whether `start` runs the reading loop; `wait` rests between readings. */
  constructor(
    protected readonly clock: () => number,
    private readonly loop: boolean,
    private readonly wait: (ms: number) => Promise<void>,
  ) {}

  /** One reading of the source; the loop takes one each period while running. */
  protected abstract take(): Promise<void>;

  get isRunning(): boolean {
    return this.running;
  }

  /** The current problem text, or null. */
  get problem(): string | null {
    return this.trouble;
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

  protected tell(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch {
        // One listener's fault does not stop the recorder or the others.
      }
    }
  }

  private async runLoop(): Promise<void> {
    this.looping = true;
    try {
      while (this.running) {
        const began = this.clock();
        await this.take();
        if (!this.running) break;
        await this.wait(Math.max(leastRestMs, readingPeriodMs - (this.clock() - began)));
      }
    } finally {
      this.looping = false;
    }
  }
}
