// What the page had running, taken back by a page loaded again after its process ended (or after
// the app started itself again when WebKit ended it): the user, auto counting, the hunt timer
// (countingPaths.ts) and what the shiny alert had learned; and the word the hunter is given then,
// with the presses the shell could not keep meanwhile. It is stored as it changes without saving
// (the shell holds it and writes it on its way out), so a start of the app does not take it back.
import type { Disk } from '../base/settingsFile';
import type { CountQueue } from '../cloud/countQueue';
import type { AutoEngine } from '../model/autoEngine';
import type { CoreState } from '../model/coreState';
import type { Counting } from './countingPaths';

/** The settings-file key of what the page had running: whose it was, and whether auto counting was on. */
export const resumeKey = 'resume';
/** The resume file's key of what the shiny alert had learned, and for whom. */
export const learnedKey = 'shiny';

export const resumeTexts = {
  restored:
    "Velmora's page stopped unexpectedly and was loaded again. Your counts, timer and auto counting are as you left them.",
  restoredWithout: (n: number) =>
    `Velmora's page stopped unexpectedly and was loaded again. ${pressesNotKept(n)} Your other counts, timer and auto counting are as you left them.`,
  notKept: (n: number) => pressesNotKept(n),
} as const;

function pressesNotKept(n: number): string {
  const counted = n.toLocaleString('en-GB');
  return n === 1
    ? '1 press made meanwhile wasn’t kept, so count it again.'
    : `${counted} presses made meanwhile weren’t kept, so count them again.`;
}

/** What the page resume needs of the application state. */
export interface ResumeCore {
  readonly counting: Counting;
  readonly auto: AutoEngine;
  state(): CoreState;
  commit(patch: Partial<CoreState>): void;
  userId(): string | null;
  queue(): CountQueue | null;
  /** The settings file and the resume file, once booted. */
  disk(): Disk | null;
  resumeDisk(): Disk | null;
  stage(key: string, value: unknown, atOnce?: boolean): void;
}

const ignore = () => {};

export class PageResume {
  /** What the page before this one had running, as read at boot; undefined until read. */
  private before: { userId?: unknown; autoOn?: unknown } | null | undefined = undefined;
  private learnedBefore: { userId?: unknown; learned?: unknown } | null = null;
  /** This page was loaded again after its process ended (the shell said so). */
  private restored = false;
  /** What ran then has been taken back. */
  private resumed = false;
  /** Presses the shell could not keep, as it told. */
  private notKept = 0;
  private keptResume: string | null = null;
  private keptLearned: unknown = undefined;
  private keptLearnedFor: string | null = null;
  /** The user whose timed seconds left from a process that ended are queued. */
  private timerKeptFor: string | null = null;
  /** The user whose stored timer has been read (see Counting.restoreTimerSeconds). */
  private timerReadFor: string | null = null;

  /** `read`: what the page before this one left has been read (the state reacts to it). */
  constructor(
    private readonly core: ResumeCore,
    private readonly read: () => void,
  ) {}

  /** Reads what the page before this one left, before this page stores its own. */
  booted(disk: Disk, resume: Disk | null): void {
    const read = (d: Disk | null, key: string) =>
      d
        ? d.get(key).then(
            (v) => (typeof v === 'object' && v !== null ? v : null),
            () => null,
          )
        : Promise.resolve(null);
    void Promise.all([read(disk, resumeKey), read(resume, learnedKey)]).then(([before, learned]) => {
      this.learnedBefore = learned;
      this.before = before;
      this.read();
      this.resume();
    });
  }

  /** Not a start of the app: the page comes back as it was, and says so once. */
  pageRestored(): void {
    if (this.restored) return;
    this.restored = true;
    this.tell();
    this.resume();
  }

  /** The shell could not keep `count` more presses for the page. */
  pressesNotKept(payload: unknown): void {
    const count = (payload as { count?: unknown } | null)?.count;
    if (!Number.isSafeInteger(count) || (count as number) <= 0) return;
    this.notKept += count as number;
    this.tell();
  }

  private tell(): void {
    let notice: string = resumeTexts.restored;
    if (this.notKept > 0)
      notice = this.restored ? resumeTexts.restoredWithout(this.notKept) : resumeTexts.notKept(this.notKept);
    this.core.commit({ notice });
  }

  /** After each change: the stored timer read once the queue has its user, and what runs now kept. */
  react(userId: string | null): void {
    const disk = this.core.disk();
    const queue = this.core.queue();
    if (disk && queue && userId !== null && queue.userId === userId && this.timerKeptFor !== userId) {
      this.timerKeptFor = userId;
      void this.core.counting.restoreTimerSeconds(disk, userId).then(() => {
        this.timerReadFor = userId;
        this.resume();
      }, ignore);
    }
    this.keep(userId);
  }

  /**
   * Once the page knows it was loaded again, what the page before it had running is taken back,
   * the user's stored timer too: the timer that ran runs again, auto counting is on again when it
   * was on for the same user, and the shiny alert knows what it had learned. Once.
   */
  private resume(): void {
    const userId = this.core.userId();
    if (!this.restored || this.resumed || this.before === undefined || userId === null) return;
    if (this.timerReadFor !== userId) return;
    this.resumed = true;
    this.core.counting.resumeTimer();
    const learned = this.learnedBefore;
    if (learned?.userId === userId) this.core.auto.restoreShinyMemory(learned.learned);
    const before = this.before;
    if (before?.autoOn === true && before.userId === userId && !this.core.state().autoOn)
      this.core.commit({ autoOn: true });
  }

  // Kept once what the page before this one had running has been read, and, in a page loaded
  // again, taken back: until then a second end of the page keeps it.
  private keep(userId: string | null): void {
    if (this.before === undefined || (this.restored && !this.resumed)) return;
    const value = { userId, autoOn: this.core.state().autoOn };
    const text = JSON.stringify(value);
    if (text !== this.keptResume) {
      this.keptResume = text;
      // Before the tray hears of it: once the tray shows auto counting on, the shell holds that it is.
      this.core.stage(resumeKey, value, true);
    }
    const resume = this.core.resumeDisk();
    const learned = this.core.auto.shinyMemory();
    if (!resume || (learned === this.keptLearned && userId === this.keptLearnedFor)) return;
    this.keptLearned = learned;
    this.keptLearnedFor = userId;
    void (resume.stage ? resume.stage(learnedKey, { userId, learned }) : Promise.resolve()).catch(ignore);
  }
}
