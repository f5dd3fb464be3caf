// One HTTP exchange with the desktop API. Caching is off, and every request is bounded: when no
// answer (headers and body) has come within the timeout, the exchange counts as no answer. How
// each exchange ended is noted for the screens' connection line.
import { sharedClock, type Cancel } from '../base/sharedClock';
import { reachability, type Reachability } from './reachability';

export type Fetcher = (url: string, init: RequestInit) => Promise<Response>;

/** How long any request to the desktop API may take before it counts as unanswered. */
export const requestTimeoutMs = 20_000;

export interface HttpAnswer {
  status: number;
  /** The body read as JSON; undefined when it is empty or not JSON. */
  body: unknown;
}

export interface RequestOptions {
  fetcher?: Fetcher;
  timeoutMs?: number;
  /** Where the exchange is noted; the page's own record by default. */
  reach?: Reachability;
}

const standardFetch: Fetcher = (url, init) => fetch(url, init);

function readJson(text: string): unknown {
  if (text === '') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** Sends one request; answers the status and JSON body, or null when no answer came. */
export async function sendRequest(
  url: string,
  init: RequestInit,
  options: RequestOptions = {},
): Promise<HttpAnswer | null> {
  const fetcher = options.fetcher ?? standardFetch;
  const controller = new AbortController();
  const ended = (options.reach ?? reachability).started();
  let stopTimer: Cancel = () => {};
  let timedOut = false;
  const exchange = (async (): Promise<HttpAnswer> => {
    const res = await fetcher(url, { ...init, cache: 'no-store', signal: controller.signal });
    return { status: res.status, body: readJson(await res.text()) };
  })().then(
    (answer) => {
      if (!timedOut) ended('answered');
      return answer;
    },
    () => {
      if (!timedOut) ended('unreachable');
      return null;
    },
  );
  const timeout = new Promise<null>((resolve) => {
    stopTimer = sharedClock.after(options.timeoutMs ?? requestTimeoutMs, () => {
      timedOut = true;
      ended('timeout');
      controller.abort();
      resolve(null);
    });
  });
  try {
    return await Promise.race([exchange, timeout]);
  } finally {
    stopTimer();
  }
}

/** True for a JSON object (not null, not a list). */
export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
