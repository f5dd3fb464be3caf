// The deltas of count, seconds and tallies per hunt that the desktop API has not accepted yet.
// The map is a value: every operation answers a new map. Its order is the order in which the
// hunts were last changed.

/** Steps to add per form id (form ids in decimal). */
export type TallyDeltas = Readonly<Record<string, number>>;

/**
 * A step that went out (or is about to) under its own idempotency key and whose answer has not
 * come back. It is part of the entry's amounts; until it is answered it is sent again only as it
 * stands, with the same key, so the API applies it once however often it arrives.
 */
export interface SentStep {
  readonly key: string;
  readonly n: number;
}

export interface SendingSteps {
  readonly count?: SentStep;
  readonly seconds?: SentStep;
  /** Per form id (in decimal). */
  readonly tallies?: Readonly<Record<string, SentStep>>;
}

/** Which amount of an entry a sent step covers: count, seconds, or a tally's form id in decimal. */
export type StepKind = 'count' | 'seconds' | { form: string };

export interface PendingChange {
  /** Everything not yet accepted: what is on its way and what waits beside it. */
  readonly count: number;
  readonly seconds: number;
  /** Present only when it holds at least one non-zero value; listed by ascending form id. */
  readonly tallies?: TallyDeltas;
  /** Present only while some step is on its way. An entry with a step on its way is kept even when its amounts are zero. */
  readonly sending?: SendingSteps;
}

export interface PendingDelta {
  count?: number;
  seconds?: number;
  tallies?: TallyDeltas;
}

export type PendingChanges = ReadonlyMap<string, PendingChange>;

export interface PendingEntry extends PendingChange {
  readonly huntId: string;
}

/** The settings-file key of a user's queue. */
export const queueKey = (userId: string) => `queue:${userId}`;

/** A UUID (versions 1 to 8, the standard variant), in either letter case. */
export function isUuid(value: unknown): value is string {
  return (
    typeof value === 'string' &&
    /^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i.test(value)
  );
}

export const emptyPending = (): PendingChanges => new Map();

// Numbers are whole steps: fractions are cut toward zero; anything not finite adds nothing.
const whole = (n: number | undefined): number => (n !== undefined && Number.isFinite(n) ? Math.trunc(n) : 0);

const byFormId = ([a]: readonly [string, unknown], [b]: readonly [string, unknown]) => Number(a) - Number(b);

function normaliseSending(sending: SendingSteps | undefined): SendingSteps | undefined {
  if (!sending) return undefined;
  const tallies = Object.entries(sending.tallies ?? {}).sort(byFormId);
  const out: { count?: SentStep; seconds?: SentStep; tallies?: Record<string, SentStep> } = {};
  if (sending.count) out.count = sending.count;
  if (sending.seconds) out.seconds = sending.seconds;
  if (tallies.length > 0) out.tallies = Object.fromEntries(tallies);
  return out.count || out.seconds || out.tallies ? out : undefined;
}

function normalise(change: PendingDelta & { sending?: SendingSteps }): PendingChange | null {
  const count = whole(change.count);
  const seconds = whole(change.seconds);
  const kept = Object.entries(change.tallies ?? {})
    .map(([form, n]) => [form, whole(n)] as const)
    .filter(([, n]) => n !== 0)
    .sort(byFormId);
  const sending = normaliseSending(change.sending);
  if (count === 0 && seconds === 0 && kept.length === 0 && !sending) return null;
  const entry: { count: number; seconds: number; tallies?: TallyDeltas; sending?: SendingSteps } = { count, seconds };
  if (kept.length > 0) entry.tallies = Object.fromEntries(kept);
  if (sending) entry.sending = sending;
  return entry;
}

export function setPending(
  map: PendingChanges,
  huntId: string,
  change: PendingDelta & { sending?: SendingSteps },
): PendingChanges {
  const next = new Map(map);
  next.delete(huntId);
  const entry = normalise(change);
  if (entry) next.set(huntId, entry);
  return next;
}

export function addPending(map: PendingChanges, huntId: string, delta: PendingDelta): PendingChanges {
  const old = map.get(huntId);
  const tallies: Record<string, number> = { ...old?.tallies };
  for (const [form, n] of Object.entries(delta.tallies ?? {})) tallies[form] = (tallies[form] ?? 0) + whole(n);
  return setPending(map, huntId, {
    count: (old?.count ?? 0) + whole(delta.count),
    seconds: (old?.seconds ?? 0) + whole(delta.seconds),
    tallies,
    sending: old?.sending,
  });
}

/** The step of that kind on its way for the hunt, if any. */
export function sentStep(map: PendingChanges, huntId: string, kind: StepKind): SentStep | undefined {
  const sending = map.get(huntId)?.sending;
  if (typeof kind === 'object') return sending?.tallies?.[kind.form];
  return sending?.[kind];
}

function withSending(map: PendingChanges, huntId: string, kind: StepKind, step: SentStep | undefined): PendingChanges {
  const old = map.get(huntId);
  if (!old && !step) return map;
  const sending = { ...old?.sending };
  if (typeof kind === 'object') {
    const tallies = { ...sending.tallies };
    if (step) tallies[kind.form] = step;
    else delete tallies[kind.form];
    sending.tallies = tallies;
  } else if (step) {
    sending[kind] = step;
  } else {
    delete sending[kind];
  }
  // The entry keeps its place in the order: only a change of its amounts moves it.
  const entry = normalise({ ...(old ?? { count: 0, seconds: 0 }), sending });
  const next = new Map(map);
  if (entry) next.set(huntId, entry);
  else next.delete(huntId);
  return next;
}

/** Notes that a step of that kind goes out under the key; the amounts stay as they are. */
export function markSent(map: PendingChanges, huntId: string, kind: StepKind, step: SentStep): PendingChanges {
  return withSending(map, huntId, kind, step);
}

/** Forgets the step of that kind on its way (it was answered); the amounts stay as they are. */
export function clearSent(map: PendingChanges, huntId: string, kind: StepKind): PendingChanges {
  return withSending(map, huntId, kind, undefined);
}

export function listPending(map: PendingChanges): PendingEntry[] {
  return [...map].map(([huntId, change]) => ({ huntId, ...change }));
}

export function subtractPending(map: PendingChanges, huntId: string, accepted: PendingDelta): PendingChanges {
  const tallies: Record<string, number> = {};
  for (const [form, n] of Object.entries(accepted.tallies ?? {})) tallies[form] = -whole(n);
  return addPending(map, huntId, { count: -whole(accepted.count), seconds: -whole(accepted.seconds), tallies });
}

export function dropPending(map: PendingChanges, huntId: string): PendingChanges {
  const next = new Map(map);
  next.delete(huntId);
  return next;
}

const formIdName = /^[1-9][0-9]{0,8}$/;
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The form of an idempotency key this app makes (a UUID), or one of the same alphabet. */
const keyForm = /^[A-Za-z0-9_-]{8,100}$/;

function readStep(value: unknown): SentStep | undefined {
  if (!isRecord(value) || typeof value.key !== 'string' || !keyForm.test(value.key)) return undefined;
  if (!Number.isInteger(value.n) || value.n === 0) return undefined;
  return { key: value.key, n: value.n as number };
}

// A damaged step is left out: its amount stays in the entry and goes out again under a new key.
function readSending(value: unknown): SendingSteps | undefined {
  if (!isRecord(value)) return undefined;
  const tallies: Record<string, SentStep> = {};
  if (isRecord(value.tallies)) {
    for (const [form, step] of Object.entries(value.tallies)) {
      const read = readStep(step);
      if (formIdName.test(form) && read) tallies[form] = read;
    }
  }
  return normaliseSending({ count: readStep(value.count), seconds: readStep(value.seconds), tallies });
}

/** The map a stored queue describes; damaged members are skipped. */
export function readPending(stored: unknown): PendingChanges {
  let map = emptyPending();
  if (!isRecord(stored)) return map;
  for (const [huntId, value] of Object.entries(stored)) {
    if (!isUuid(huntId) || !isRecord(value)) continue;
    const count = value.count === undefined ? 0 : value.count;
    const seconds = value.seconds === undefined ? 0 : value.seconds;
    if (!Number.isInteger(count) || !Number.isInteger(seconds)) continue;
    const tallies: Record<string, number> = {};
    if (isRecord(value.tallies)) {
      for (const [form, n] of Object.entries(value.tallies)) {
        if (formIdName.test(form) && Number.isInteger(n)) tallies[form] = n as number;
      }
    }
    map = addPending(map, huntId, { count: count as number, seconds: seconds as number, tallies });
    const sending = readSending(value.sending);
    if (sending) map = setPending(map, huntId, { ...(map.get(huntId) ?? { count: 0, seconds: 0 }), sending });
  }
  return map;
}

/** The stored form of the map: one member per hunt id, in the map's order. */
export function storedPending(map: PendingChanges): Record<string, PendingChange> {
  return Object.fromEntries(map);
}
