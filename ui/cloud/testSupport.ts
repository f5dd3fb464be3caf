// Fakes for the cloud tests: the clock (injected time and ticks, page timers held back), the
// keychain behind the bridge, and a scripted `fetch`.
import { createClock } from '../base/sharedClock';
import { createKeychainStorage, type Invoke } from './keychainStorage';
import type { Fetcher } from './request';

export function fakeClock(start = 1_700_000_000_000) {
  let time = start;
  let tick = () => {};
  // The page timers the waits would start, held back: only their delays are kept, until each
  // wait runs or is cancelled.
  const timers = new Set<{ ms: number }>();
  const clock = createClock({
    now: () => time,
    subscribe: (onTick) => {
      tick = onTick;
    },
    startTimer: (_fn, ms) => {
      const timer = { ms };
      timers.add(timer);
      return () => timers.delete(timer);
    },
  });
  return {
    clock,
    now: () => time,
    /** How many waits of `ms` are pending. */
    pending: (ms: number) => [...timers].filter((t) => t.ms === ms).length,
    /** Moves time on in steps of 100 ms, ticking after each, and lets promises settle between. */
    async advance(ms: number) {
      const end = time + ms;
      while (time < end) {
        time = Math.min(time + 100, end);
        tick();
        await settle();
      }
    },
  };
}

/** Lets every pending promise callback run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
  await new Promise((resolve) => setTimeout(resolve, 0));
}

/** The shell's keychain commands over a map, with every call logged. */
export function fakeKeychain(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  const calls: [string, Record<string, unknown>][] = [];
  let failing: string | null = null;
  const call = (async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push([cmd, args]);
    if (failing) throw failing;
    const key = args.key as string;
    if (cmd === 'keychain_get') return items.get(key) ?? null;
    if (cmd === 'keychain_set') items.set(key, args.value as string);
    else if (cmd === 'keychain_delete') items.delete(key);
    else throw `command ${cmd} not found`;
    return null;
  }) as Invoke;
  return {
    items,
    calls,
    storage: createKeychainStorage(call),
    fail: (text: string | null) => (failing = text),
  };
}

export interface SeenRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
  cache: RequestCache | undefined;
}

type Reply = { status?: number; json?: unknown; text?: string } | 'no answer' | 'hang';

/** A `fetch` that answers from a handler and logs each request. */
export function fakeFetch(handler: (req: SeenRequest) => Reply | Promise<Reply>) {
  const requests: SeenRequest[] = [];
  const fetcher: Fetcher = async (url, init) => {
    const headers: Record<string, string> = {};
    new Headers(init.headers).forEach((value, name) => (headers[name] = value));
    const req: SeenRequest = {
      url,
      method: init.method ?? 'GET',
      headers,
      body: typeof init.body === 'string' ? JSON.parse(init.body) : init.body,
      cache: init.cache,
    };
    requests.push(req);
    const reply = await handler(req);
    if (reply === 'no answer') throw new TypeError('fetch failed');
    if (reply === 'hang') {
      return new Promise<Response>((_, reject) => {
        init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
      });
    }
    const text = reply.text ?? (reply.json === undefined ? '' : JSON.stringify(reply.json));
    return new Response(text, { status: reply.status ?? 200 });
  };
  return { fetcher, requests };
}
