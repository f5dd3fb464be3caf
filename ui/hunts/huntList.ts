// The user's hunt list: read from the site (with the tallies of its active hunts), and kept on
// this computer after every change the site made to it, so a start without the site or without
// the keychain shows the list last seen. The list saved here stands in until the site answers.
import type { Disk } from '../base/settingsFile';
import type { Core } from './corePorts';
import type { HuntTally } from '../model/huntRecords';
import { huntsKey, readSavedHuntList, storedHuntList } from './huntCache';
import { readHuntList, readTallies } from './huntReads';

/** What the hunt list needs of the core beyond its ports. */
export interface ListCore extends Pick<Core, 'deps' | 'state' | 'commit' | 'queue' | 'userId'> {
  /** The signed-in user: the one the site can be asked about, or null. */
  sessionUser(): string | null;
  /** The settings file, once booted. */
  disk(): Disk | null;
  /** Saves a value in the settings file, after the saves before it. */
  store(disk: Disk, key: string, value: unknown): void;
}

const ignore = () => {};

/** Whether two records read from the website hold the same values. */
const sameData = (a: unknown, b: unknown): boolean => JSON.stringify(a) === JSON.stringify(b);

export class HuntList {
  /** The user whose saved list was asked for (undefined: nobody's yet). */
  savedFor: string | null | undefined = undefined;
  private kept: string | null = null;

  constructor(private readonly core: ListCore) {}

  // The hunt list as this computer keeps it for its user, after every change the site made to it
  // (a poll that finds nothing new writes nothing).
  keep(): void {
    const userId = this.core.userId();
    const disk = this.core.disk();
    const s = this.core.state();
    if (!disk || userId === null || s.huntsFrom === null) return;
    const value = storedHuntList({ hunts: s.hunts, ended: s.ended, tallies: s.talliesLoaded ? s.tallies : null });
    const text = `${userId}\n${JSON.stringify(value)}`;
    if (text === this.kept) return;
    this.kept = text;
    this.core.store(disk, huntsKey(userId), value);
  }

  // The list saved on this computer stands in until the site answers.
  loadSaved(disk: Disk, userId: string | null): void {
    this.savedFor = userId;
    if (userId === null) return;
    disk.get(huntsKey(userId)).then(
      (stored) => this.savedRead(readSavedHuntList(stored), userId),
      () => {},
    );
  }

  private savedRead(saved: ReturnType<typeof readSavedHuntList>, userId: string): void {
    const core = this.core;
    if (!saved || core.userId() !== userId || core.state().huntsFrom !== null) {
      // With nothing saved, a user the site cannot be asked about has an empty list.
      if (!saved && core.userId() === userId && core.state().huntsFrom === null && core.sessionUser() === null)
        core.commit({ huntsFrom: 'computer' });
      return;
    }
    core.commit({
      hunts: saved.hunts,
      ended: saved.ended,
      tallies: saved.tallies ?? new Map(),
      talliesLoaded: saved.tallies !== null,
      huntsFrom: 'computer',
    });
  }

  /**
   * Reads the hunt list and then the tallies of its active hunts. A guarded reload (the poll's)
   * drops answers that a saved total from the count queue has overtaken; every reload drops
   * answers that arrive after the user changed.
   */
  async reload(options: { guarded?: boolean } = {}): Promise<void> {
    const core = this.core;
    const userId = core.sessionUser();
    if (userId === null) return;
    const seen = core.state().totalsSeen;
    const otherUser = () => core.sessionUser() !== userId;
    const stale = () => otherUser() || (options.guarded === true && core.state().totalsSeen !== seen);
    const list = await readHuntList(core.deps.data);
    if (list === null) {
      if (!otherUser() && !core.state().listFailed) core.commit({ listFailed: true });
      return;
    }
    if (stale()) return;
    const hunts = list.filter((h) => h.status === 'active');
    const ended = list.filter((h) => h.status === 'ended');
    const s = core.state();
    const wasFailing = s.listFailed;
    // A reload that finds what is known already changes nothing, and no screen is drawn again.
    if (!sameData(hunts, s.hunts) || !sameData(ended, s.ended) || s.huntsFrom !== 'site' || wasFailing)
      core.commit({ hunts, ended, huntsFrom: 'site', listFailed: false });
    // The site answers again: counts kept meanwhile go now, not at the end of a retry pause.
    const queue = core.queue();
    if (wasFailing && queue && queue.retryDelay > 0) queue.flush().catch(ignore);
    if (hunts.length === 0) {
      const now = core.state();
      if (!now.talliesLoaded || now.tallies.size > 0) core.commit({ tallies: new Map(), talliesLoaded: true });
      this.keep();
      return;
    }
    await this.reloadTallies(
      hunts.map((h) => h.id),
      stale,
    );
  }

  private async reloadTallies(huntIds: string[], stale: () => boolean): Promise<void> {
    const rows = await readTallies(this.core.deps.data, huntIds);
    if (rows === null || stale()) {
      this.keep();
      return;
    }
    const tallies = new Map<string, HuntTally[]>();
    for (const { huntId, ...tally } of rows) {
      const list = tallies.get(huntId);
      if (list) list.push(tally);
      else tallies.set(huntId, [tally]);
    }
    const s = this.core.state();
    if (!s.talliesLoaded || !sameData([...tallies], [...s.tallies])) this.core.commit({ tallies, talliesLoaded: true });
    this.keep();
  }
}
