// The operations that change a hunt in the user's cloud account, or end the session. None is
// optimistic: each changes what the application state holds only after the desktop API accepted
// it. Each answers null on success or one message for the screen, and none throws. An operation
// takes its hunt once, when it starts, and acts on that hunt to the end.
import type { AppCore } from './appCore';
import { huntLimits, localDate, type CatchDetails, type Hunt } from '../model/huntRecords';
import { readPhases } from './huntReads';

export interface NewHunt {
  formId: number;
  gameId: number;
  methodSlug: string | null;
  methodName: string;
  odds: number;
  /** Encounters carried into the new hunt. */
  carriedIn: number;
}

export const operationTexts = {
  notSettled: "Some counts haven't reached Velmora yet. Try again once you're back online.",
  startFailed: "Couldn't start the hunt. Check your connection and try again.",
  badCount: 'Enter a whole number of encounters.',
  setCountFailed: "Couldn't set the count. Check your connection and try again.",
  foundFailed: "Couldn't mark it found. Check your connection and try again.",
  noMethodName: 'Give the method a name.',
  badOdds: 'Enter odds as "1 in" a number.',
  noteTooLong: 'That note is too long.',
  editFailed: "Couldn't save. Check your connection and try again.",
  statusFailed: "Couldn't change the hunt. Check your connection and try again.",
  deleteFailed: "Couldn't delete the hunt. Check your connection and try again.",
  detailsFailed: "Couldn't save the details. Check your connection and try again.",
  phaseFailed: "Couldn't log the phase. Check your connection and try again.",
} as const;

const longestMethodName = 80;

const codePoints = (text: string) => [...text].length;

/** The first `n` UTF-16 units of a text, without splitting a character made of two units. */
function cutUnits(text: string, n: number): string {
  if (text.length <= n) return text;
  const code = text.charCodeAt(n - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? n - 1 : n);
}

const oneRow = (data: unknown) => Array.isArray(data) && data.length === 1;

export class HuntOperations {
  constructor(private readonly core: AppCore) {}

  private nowIso(): string {
    return new Date(this.core.deps.now()).toISOString();
  }

  private pauseTimerOn(huntId: string): void {
    if (this.core.state().timer?.huntId === huntId) this.core.counting.pauseTimer();
  }

  /** Clears the current hunt if it is still this one. */
  private leave(huntId: string): void {
    if (this.core.state().settings?.currentHuntId === huntId) this.core.updateSettings({ currentHuntId: null });
  }

  /** Makes sure no change of that hunt still waits in the count queue. */
  async settleHunt(huntId: string): Promise<string | null> {
    const queue = this.core.queue();
    if (!queue) return operationTexts.notSettled;
    await queue.flush().catch(() => {});
    return queue.queue.has(huntId) ? operationTexts.notSettled : null;
  }

  startHunt = async (details: NewHunt): Promise<string | null> => {
    const id = this.core.deps.newHuntId().toLowerCase();
    const now = this.nowIso();
    const result = await this.core.deps.data.from('hunts').insert({
      id,
      form_id: details.formId,
      game_id: details.gameId,
      method_slug: details.methodSlug,
      method_name: cutUnits(details.methodName, longestMethodName),
      odds: details.odds,
      count: details.carriedIn,
      count_start: details.carriedIn,
      count_known: true,
      status: 'active',
      started_at: now,
      updated_at: now,
    });
    if (result.error) return operationTexts.startFailed;
    await this.core.reload();
    this.core.updateSettings({ currentHuntId: id });
    return null;
  };

  setCount = async (count: number): Promise<string | null> => {
    const hunt = this.core.current();
    if (!hunt) return null;
    if (!Number.isSafeInteger(count) || count < 0 || count > huntLimits.countMax) return operationTexts.badCount;
    const unsettled = await this.settleHunt(hunt.id);
    if (unsettled) return unsettled;
    const userId = this.core.userId();
    if (userId === null) return operationTexts.setCountFailed;
    const result = await this.core.deps.data.forUser(userId).rpc('set_hunt_count', { p_id: hunt.id, p_count: count });
    if (result.error || typeof result.data !== 'number') return operationTexts.setCountFailed;
    const saved = result.data;
    this.core.commit({ hunts: this.core.state().hunts.map((h) => (h.id === hunt.id ? { ...h, count: saved } : h)) });
    return null;
  };

  found = async (): Promise<string | null> => {
    const hunt = this.core.current();
    if (!hunt) return null;
    this.pauseTimerOn(hunt.id);
    const unsettled = await this.settleHunt(hunt.id);
    if (unsettled) return unsettled;
    const at = this.core.deps.now();
    const now = new Date(at).toISOString();
    const result = await this.core.deps.data
      .from('hunts')
      .update({ status: 'found', found_at: now, caught_on: localDate(at), updated_at: now })
      .eq('id', hunt.id)
      .select('id');
    if (result.error || !oneRow(result.data)) return operationTexts.foundFailed;
    this.core.commit({ hunts: this.core.state().hunts.filter((h) => h.id !== hunt.id) });
    this.leave(hunt.id);
    return null;
  };

  editHunt = async (huntId: string, methodName: string, odds: number, note: string | null): Promise<string | null> => {
    const name = methodName.trim();
    if (name.length < 1 || name.length > longestMethodName) return operationTexts.noMethodName;
    if (!Number.isFinite(odds) || odds < huntLimits.oddsMin || odds > huntLimits.oddsMax) return operationTexts.badOdds;
    if (note !== null && codePoints(note) > huntLimits.noteMax) return operationTexts.noteTooLong;
    const result = await this.core.deps.data
      .from('hunts')
      .update({ method_name: name, odds, note: note?.trim() || null, updated_at: this.nowIso() })
      .eq('id', huntId)
      .select('id');
    if (result.error || !oneRow(result.data)) return operationTexts.editFailed;
    await this.core.reload();
    return null;
  };

  /** Ends or resumes a hunt. */
  async setHuntStatus(huntId: string, status: 'active' | 'ended'): Promise<string | null> {
    this.pauseTimerOn(huntId);
    if (status === 'ended') {
      const unsettled = await this.settleHunt(huntId);
      if (unsettled) return unsettled;
    }
    const result = await this.core.deps.data
      .from('hunts')
      .update({ status, found_at: null, caught_on: null, updated_at: this.nowIso() })
      .eq('id', huntId)
      .select('id');
    if (result.error || !oneRow(result.data)) return operationTexts.statusFailed;
    await this.core.reload();
    return null;
  }

  endHunt = async (): Promise<string | null> => {
    const hunt = this.core.current();
    if (!hunt) return null;
    const problem = await this.setHuntStatus(hunt.id, 'ended');
    if (problem === null) this.leave(hunt.id);
    return problem;
  };

  resumeHunt = async (huntId: string): Promise<string | null> => {
    const problem = await this.setHuntStatus(huntId, 'active');
    if (problem === null) this.core.updateSettings({ currentHuntId: huntId });
    return problem;
  };

  deleteHunt = async (): Promise<string | null> => {
    const hunt = this.core.current();
    if (!hunt) return null;
    this.pauseTimerOn(hunt.id);
    const unsettled = await this.settleHunt(hunt.id);
    if (unsettled) return unsettled;
    const result = await this.core.deps.data.from('hunts').delete().eq('id', hunt.id);
    if (result.error) return operationTexts.deleteFailed;
    this.leave(hunt.id);
    await this.core.reload();
    return null;
  };

  saveDetails = async (huntId: string, details: CatchDetails): Promise<string | null> => {
    const record: Record<string, unknown> = {
      nickname: details.nickname,
      ball: details.ball,
      gender: details.gender,
      updated_at: this.nowIso(),
    };
    if (details.caughtOn !== null) record.caught_on = details.caughtOn;
    const result = await this.core.deps.data.from('hunts').update(record).eq('id', huntId).select('id');
    if (result.error || !oneRow(result.data)) return operationTexts.detailsFailed;
    return null;
  };

  logPhase = async (formId: number, details: CatchDetails): Promise<string | null> => {
    const hunt = this.core.current();
    if (!hunt) return null;
    const unsettled = await this.settleHunt(hunt.id);
    if (unsettled) return unsettled;
    const userId = this.core.userId();
    if (userId === null) return operationTexts.phaseFailed;
    const args: Record<string, unknown> = { p_hunt: hunt.id, p_form: formId };
    if (details.nickname !== null) args.p_nickname = details.nickname;
    if (details.ball !== null) args.p_ball = details.ball;
    if (details.gender !== null) args.p_gender = details.gender;
    if (details.caughtOn !== null) args.p_caught_on = details.caughtOn;
    const result = await this.core.deps.data.forUser(userId).rpc('log_phase', args);
    if (result.error || typeof result.data !== 'string') return operationTexts.phaseFailed;
    return null;
  };

  loadPhases = async (huntId: string): Promise<Hunt[]> => (await readPhases(this.core.deps.data, huntId)) ?? [];

  signOut = async (): Promise<void> => {
    this.core.counting.pauseTimer();
    await this.core
      .queue()
      ?.flush()
      .catch(() => {});
    const problem = await this.core.deps.auth.signOut().catch(() => null);
    this.core.updateSettings({ currentHuntId: null });
    if (problem) this.core.commit({ notice: problem });
  };
}
