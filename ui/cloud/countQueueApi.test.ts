import { describe, expect, it } from 'vitest';
import { countQueueApi, type QueueAnswer } from './countQueueApi';
import type { DataResult } from './dataResult';

const A = '0f8fad5b-d9cb-469f-a165-70867728950e';
const U1 = 'user-1';

describe('countQueueApi', () => {
  function client(result: DataResult) {
    const seen: [string | null, string, Record<string, unknown> | undefined][] = [];
    return {
      seen,
      rpc: async (name: string, args?: Record<string, unknown>) => (seen.push([null, name, args]), result),
      forUser: (user: string) => ({
        rpc: async (name: string, args?: Record<string, unknown>) => (seen.push([user, name, args]), result),
      }),
    };
  }

  it('calls the three procedures, bound to the user when asked', async () => {
    const c = client({ data: 12, error: null });
    const api = countQueueApi(c);
    await expect(api.bump(A, 1)).resolves.toEqual({ total: 12, failed: false });
    await api.addTime(A, 60);
    await api.forUser!(U1).tally(A, 25, -1);
    expect(c.seen).toEqual([
      [null, 'bump_hunt', { p_id: A, p_delta: 1 }],
      [null, 'add_hunt_time', { p_id: A, p_seconds: 60 }],
      [U1, 'add_hunt_tally', { p_hunt: A, p_form: 25, p_step: -1 }],
    ]);
  });

  it.each([
    [
      { data: null, error: null },
      { total: null, failed: false },
    ],
    [
      { data: '12', error: null },
      { total: null, failed: false },
    ],
    [
      { data: null, error: { status: 0, code: 'switched', message: 'x' } },
      { total: null, failed: true },
    ],
  ] as [DataResult, QueueAnswer][])('reads %j as %j', async (result, answer) => {
    await expect(countQueueApi(client(result)).bump(A, 1)).resolves.toEqual(answer);
  });
});
