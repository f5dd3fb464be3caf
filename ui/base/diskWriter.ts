// The settings file as the app writes it. Writes go out one after another; one that fails (a full
// disk, a folder taken away) fails its caller as before, and its value is kept and written again
// every few seconds until it lands. Meanwhile a read answers what was last set, and listeners hear
// whenever the file falls behind what was set, and when it has caught up again.
import type { Cancel, SharedClock } from './sharedClock';
import type { Disk } from './settingsFile';

/** How long after a failed write the values not yet on disk are written again. */
export const diskRetryMs = 5_000;

const copy = (value: unknown): unknown => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

export class DiskWriter implements Disk {
  private chain: Promise<unknown> = Promise.resolve();
  /** Per key, the value last set that has not reached the disk (set after a failed write). */
  private readonly unsaved = new Map<string, unknown>();
  private retry: Cancel | null = null;
  private readonly listeners = new Set<() => void>();
  private waiting: (() => void)[] = [];

  constructor(
    private readonly disk: Disk,
    private readonly clock: SharedClock,
  ) {}

  /** True while some value set has not reached the disk. */
  get behind(): boolean {
    return this.unsaved.size > 0;
  }

  /** Hears each change of `behind`. */
  onChange(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Settles once every value set so far is on disk (at once when none is behind). */
  whenSaved(): Promise<void> {
    return this.chain.then(() =>
      this.behind ? new Promise<void>((resolve) => this.waiting.push(resolve)) : undefined,
    );
  }

  async get(key: string): Promise<unknown> {
    if (this.unsaved.has(key)) return copy(this.unsaved.get(key));
    return this.disk.get(key);
  }

  set(key: string, value: unknown): Promise<void> {
    const kept = copy(value);
    const run = this.chain.then(() => this.write(key, kept));
    this.chain = run.catch(() => {});
    return run;
  }

  /** Stores the value without saving the file (see Disk.stage), in turn with the writes. */
  stage(key: string, value: unknown): Promise<void> {
    const kept = copy(value);
    const run = this.chain.then(() => (this.disk.stage ? this.disk.stage(key, kept) : this.disk.set(key, kept)));
    this.chain = run.catch(() => {});
    return run;
  }

  private async write(key: string, value: unknown): Promise<void> {
    const wasBehind = this.behind;
    try {
      await this.disk.set(key, value);
    } catch (e) {
      // A later set of the key replaces what waits to be written again.
      this.unsaved.set(key, value);
      this.scheduleRetry();
      if (!wasBehind) this.changed();
      throw e;
    }
    // Written after any value of the key that waited, so that one is on disk too.
    this.unsaved.delete(key);
    if (wasBehind && !this.behind) this.caughtUp();
  }

  private scheduleRetry(): void {
    if (this.retry) return;
    this.retry = this.clock.after(diskRetryMs, () => {
      this.retry = null;
      for (const [key, value] of [...this.unsaved]) void this.set(key, value).catch(() => {});
    });
  }

  private caughtUp(): void {
    this.retry?.();
    this.retry = null;
    for (const resolve of this.waiting.splice(0)) resolve();
    this.changed();
  }

  private changed(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch {
        // One listener's failure does not keep the others from hearing.
      }
    }
  }
}
