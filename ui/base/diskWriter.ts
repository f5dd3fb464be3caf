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
  /** Per key, the value the store holds now (set or staged, saved or not), for the keys this run touched. */
  private readonly held = new Map<string, unknown>();
  /** Per key, what the file holds, for the keys known: as read, or as held when a save last succeeded. */
  private readonly onDisk = new Map<string, unknown>();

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
    const value = await this.disk.get(key);
    if (!this.held.has(key)) {
      this.held.set(key, copy(value));
      this.onDisk.set(key, copy(value));
    }
    return value;
  }

  /**
   * Writes the value `make` gives from what the file holds of the key at the moment of the write,
   * with no other write between: a value made so can rely on what a crash would leave. Fails,
   * without calling `make`, when what the file holds of the key is not known.
   */
  setFrom(key: string, make: (saved: unknown) => unknown): Promise<void> {
    const run = this.chain.then(() => {
      if (!this.onDisk.has(key)) throw new Error('what the file holds of the key is not known');
      return this.write(key, copy(make(copy(this.onDisk.get(key)))));
    });
    this.chain = run.catch(() => {});
    return run;
  }

  set(key: string, value: unknown): Promise<void> {
    const kept = copy(value);
    const run = this.chain.then(() => this.write(key, kept));
    this.chain = run.catch(() => {});
    return run;
  }

  /** Stores the value without saving the file (see Disk.stage), in turn with the writes unless `atOnce`. */
  stage(key: string, value: unknown, atOnce = false): Promise<void> {
    const kept = copy(value);
    const store = async () => {
      if (this.disk.stage) await this.disk.stage(key, kept);
      else await this.disk.set(key, kept);
      this.held.set(key, kept);
    };
    if (atOnce) return store();
    const run = this.chain.then(store);
    this.chain = run.catch(() => {});
    return run;
  }

  private async write(key: string, value: unknown): Promise<void> {
    const wasBehind = this.behind;
    try {
      // The store holds the value from here on, whether or not the file takes it.
      this.held.set(key, value);
      await this.disk.set(key, value);
      // Saving writes all the store holds.
      for (const [k, v] of this.held) this.onDisk.set(k, v);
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
