// What the count queue needs of the cloud: the three delivery calls, each answering the new total
// (null when the hunt or tally no longer takes counts) or that it failed, over the data client's
// remote procedures. Each call carries its step's idempotency key; an API that ignores it behaves
// as without.
import type { DataResult } from './dataResult';

export interface QueueAnswer {
  total: number | null;
  failed: boolean;
}

export interface CountQueueOps {
  bump(huntId: string, delta: number, key?: string): Promise<QueueAnswer>;
  addTime(huntId: string, seconds: number, key?: string): Promise<QueueAnswer>;
  tally(huntId: string, formId: number, step: number, key?: string): Promise<QueueAnswer>;
}

export interface CountQueueApi extends CountQueueOps {
  forUser?(userId: string): CountQueueOps;
}

interface RpcClient {
  rpc(name: string, args?: Record<string, unknown>, options?: { idempotencyKey?: string }): Promise<DataResult>;
}

function answerOf(result: DataResult): QueueAnswer {
  if (result.error) return { total: null, failed: true };
  return { total: typeof result.data === 'number' ? result.data : null, failed: false };
}

function opsOver(client: RpcClient): CountQueueOps {
  return {
    bump: async (huntId, delta, key) =>
      answerOf(await client.rpc('bump_hunt', { p_id: huntId, p_delta: delta }, { idempotencyKey: key })),
    addTime: async (huntId, seconds, key) =>
      answerOf(await client.rpc('add_hunt_time', { p_id: huntId, p_seconds: seconds }, { idempotencyKey: key })),
    tally: async (huntId, formId, step, key) =>
      answerOf(
        await client.rpc('add_hunt_tally', { p_hunt: huntId, p_form: formId, p_step: step }, { idempotencyKey: key }),
      ),
  };
}

/** The queue's delivery calls over the data client's remote procedures. */
export function countQueueApi(client: RpcClient & { forUser?(userId: string): RpcClient }): CountQueueApi {
  const api: CountQueueApi = opsOver(client);
  const forUser = client.forUser;
  if (forUser) api.forUser = (userId) => opsOver(forUser.call(client, userId));
  return api;
}
