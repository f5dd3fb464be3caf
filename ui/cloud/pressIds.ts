// The ids of the presses the count queue counted lately, kept with the queue in the same write as
// their change: a press the shell hands again (its page ended before the shell heard it was saved)
// is known by the page that comes next, and counted once.

/** How long the ids of presses counted are kept with the queue, and at most how many. */
export const pressKeepMs = 5 * 60_000;
export const mostPressesKept = 500;
/** The member of a stored queue that holds the ids of recent presses (no hunt id looks like it). */
export const pressesMember = 'presses';

/** The ids of presses a stored queue holds, with when each was counted. */
export function readPresses(stored: unknown): Map<string, number> {
  const presses = new Map<string, number>();
  const member =
    typeof stored === 'object' && stored !== null ? (stored as Record<string, unknown>)[pressesMember] : null;
  if (typeof member !== 'object' || member === null || Array.isArray(member)) return presses;
  for (const [id, at] of Object.entries(member)) {
    if (id.length > 0 && id.length <= 100 && typeof at === 'number' && Number.isFinite(at)) presses.set(id, at);
  }
  return presses;
}

export class PressIds {
  private ids = new Map<string, number>();

  constructor(private readonly now: () => number) {}

  has(id: string): boolean {
    return this.ids.has(id);
  }

  /** Notes a press counted now, letting go of those too old or too many. */
  note(id: string): void {
    const now = this.now();
    for (const [kept, at] of this.ids) {
      if (now - at <= pressKeepMs && this.ids.size < mostPressesKept) break;
      this.ids.delete(kept);
    }
    this.ids.set(id, now);
  }

  /** Starts afresh with those of a stored queue, then those noted meanwhile. */
  load(stored: unknown): void {
    this.ids = new Map([...readPresses(stored), ...this.ids]);
  }

  clear(): void {
    this.ids = new Map();
  }

  /** Lays the ids into a stored queue. */
  storeIn(value: Record<string, unknown>): Record<string, unknown> {
    if (this.ids.size > 0) value[pressesMember] = Object.fromEntries(this.ids);
    return value;
  }
}
