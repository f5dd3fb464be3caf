// The deltas of count, seconds and tallies per hunt that the desktop API has not accepted yet.
// The map is a value: every operation answers a new map. Its order is the order in which the
// hunts were last changed.

/** Steps to add per form id (form ids in decimal). */
export type TallyDeltas = Readonly<Record<string, number>>;

export interface PendingChange {
  readonly count: number;
  readonly seconds: number;
  /** Present only when it holds at least one non-zero value; listed by ascending form id. */
  readonly tallies?: TallyDeltas;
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
  return typeof value === 'string' && /^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i.test(value);
}

export const emptyPending = (): PendingChanges => new Map();

// Numbers are whole steps: fractions are cut toward zero; anything not finite adds nothing.
const whole = (n: number | undefined): number => (n !== undefined && Number.isFinite(n) ? Math.trunc(n) : 0);

function normalise(change: PendingDelta): PendingChange | null {
  const count = whole(change.count);
  const seconds = whole(change.seconds);
  const kept = Object.entries(change.tallies ?? {})
    .map(([form, n]) => [form, whole(n)] as const)
    .filter(([, n]) => n !== 0)
    .sort(([a], [b]) => Number(a) - Number(b));
  if (count === 0 && seconds === 0 && kept.length === 0) return null;
  return kept.length > 0 ? { count, seconds, tallies: Object.fromEntries(kept) } : { count, seconds };
}

export function setPending(map: PendingChanges, huntId: string, change: PendingDelta): PendingChanges {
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
  });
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
  }
  return map;
}

/** The stored form of the map: one member per hunt id, in the map's order. */
export function storedPending(map: PendingChanges): Record<string, PendingChange> {
  return Object.fromEntries(map);
}
