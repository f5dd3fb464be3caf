// How the site has been answering lately, for the screens' connection line: a request still
// waiting after a few seconds, or a last exchange that ran out of time, tells a site that is there
// but slow to answer from one that cannot be reached at all.
import { sharedClock, type Cancel, type SharedClock } from '../base/sharedClock';

/** How long a request may wait before the site counts as slow to answer. */
export const slowAfterMs = 5_000;

/** How one exchange ended: an HTTP answer (any status), no connection, or no answer in time. */
export type Outcome = 'answered' | 'unreachable' | 'timeout';

export class Reachability {
  private nextId = 0;
  private readonly timers = new Map<number, Cancel>();
  private readonly late = new Set<number>();
  private last: Outcome | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly clock: SharedClock = sharedClock) {}

  /** Notes a request that starts now; answers the function that notes how it ended. */
  started(): (outcome: Outcome) => void {
    const id = this.nextId++;
    this.timers.set(
      id,
      this.clock.after(slowAfterMs, () => {
        this.timers.delete(id);
        this.late.add(id);
        this.changed();
      }),
    );
    return (outcome) => {
      this.timers.get(id)?.();
      this.timers.delete(id);
      const wasLate = this.late.delete(id);
      const before = this.last;
      this.last = outcome;
      if (wasLate || before !== outcome) this.changed();
    };
  }

  /** Some request has waited past `slowAfterMs` and still waits. */
  get waiting(): boolean {
    return this.late.size > 0;
  }

  /** The last exchange that ended ran out of time. */
  get timedOut(): boolean {
    return this.last === 'timeout';
  }

  onChange(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

/** The one record of the page, kept by every request to the site. */
export const reachability = new Reachability();
