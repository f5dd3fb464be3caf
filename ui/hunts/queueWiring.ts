// How the application state follows its count queue and the settings file's writes: totals the
// queue saved become the hunts' and tallies' saved counts, a hunt found or ended on another device
// leaves the list, and the hunter is told when counts can't be saved to disk (and whether the ones
// made now still reach the account) and when they can be saved again.
import type { CountQueue, GoneNotice, TotalKind } from '../cloud/countQueue';
import type { CoreState } from '../model/coreState';
import type { Counting } from './countingPaths';

export const queueTexts = {
  gone: 'This hunt was found or ended on another device.',
  diskFull:
    "Velmora can't save to disk, so the counts you make now are sent to your account but not kept on this computer. Free some space on the disk; Velmora keeps trying and tells you when it can save again.",
  diskFullOffline:
    "Velmora can't save to disk or reach your account, so the counts you make now are kept only until you quit. Free some space on the disk; Velmora keeps trying and tells you when it can save again.",
  diskSaved: 'Velmora can save to disk again: every count is saved.',
} as const;

/** What the wiring needs of the application state. */
export interface WiredCore {
  readonly counting: Counting;
  state(): CoreState;
  commit(patch: Partial<CoreState>): void;
  /** Keeps the hunt list on this computer as it is now. */
  keepList(): void;
  reload(): Promise<void>;
}

export class QueueWiring {
  private queue: CountQueue | null = null;

  constructor(private readonly core: WiredCore) {}

  /** Follows the queue; answers what stops following it. */
  wire(queue: CountQueue): (() => void)[] {
    this.queue = queue;
    return [
      queue.onChange(() => {
        this.core.commit({ revision: this.core.state().revision + 1 });
        this.followDisk();
      }),
      queue.onTotal((huntId, kind, total) => this.totalArrived(huntId, kind, total)),
      queue.onTallyTotal((huntId, formId, total) => this.tallyTotalArrived(huntId, formId, total)),
      queue.onNotice((notice) => this.huntGone(notice)),
    ];
  }

  /** The settings file fell behind what was set, or caught up. */
  diskChanged(behind: boolean): void {
    if (behind === this.core.state().diskBehind) return;
    this.core.commit({ diskBehind: behind, notice: behind ? this.fullText() : queueTexts.diskSaved });
  }

  // While the disk is full, the word says whether the counts made now reach the account: they do
  // unless deliveries are failing.
  private followDisk(): void {
    const s = this.core.state();
    if (!s.diskBehind || (s.notice !== queueTexts.diskFull && s.notice !== queueTexts.diskFullOffline)) return;
    const text = this.fullText();
    if (text !== s.notice) this.core.commit({ notice: text });
  }

  private fullText(): string {
    return (this.queue?.retryDelay ?? 0) > 0 ? queueTexts.diskFullOffline : queueTexts.diskFull;
  }

  private totalArrived(huntId: string, kind: TotalKind, total: number): void {
    const s = this.core.state();
    const hunts = s.hunts.map((h) =>
      h.id !== huntId ? h : kind === 'count' ? { ...h, count: total } : { ...h, timeSpent: total },
    );
    this.core.commit({ hunts, totalsSeen: s.totalsSeen + 1 });
    this.core.keepList();
  }

  private tallyTotalArrived(huntId: string, formId: number, total: number): void {
    const s = this.core.state();
    const tallies = new Map(s.tallies);
    const list = tallies.get(huntId);
    if (list)
      tallies.set(
        huntId,
        list.map((t) => (t.formId === formId ? { ...t, count: total } : t)),
      );
    this.core.commit({ tallies, totalsSeen: s.totalsSeen + 1 });
    this.core.keepList();
  }

  private huntGone({ huntId }: GoneNotice): void {
    if (this.core.state().timer?.huntId === huntId) this.core.counting.dropTimer();
    this.core.commit({ hunts: this.core.state().hunts.filter((h) => h.id !== huntId), notice: queueTexts.gone });
    this.core.keepList();
    void this.core.reload();
  }
}
