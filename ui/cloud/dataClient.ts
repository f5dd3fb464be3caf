// The one client of the desktop API. Callers write table queries and named procedure calls; the
// client turns each recognised shape into one request and every outcome into a DataResult.
import { backendUrl, siteUrl as builtSiteUrl, velmoraBackend } from './buildSettings';
import {
  fail,
  notSignedIn,
  offline,
  ok,
  refusal,
  refusedChange,
  refusedRead,
  signedOut,
  switched,
  unexpectedShape,
  unsupported,
  type DataResult,
} from './dataResult';
import { keychainStorage } from './keychainStorage';
import { newQueryState, QueryBuilder, type QueryState, type Row } from './queryBuilder';
import type { Reachability } from './reachability';
import { isRecord, sendRequest, type Fetcher, type HttpAnswer } from './request';
import { getSessionStore, type DesktopSession } from './sessionStore';
import {
  getActions,
  translateCatalogueQuery,
  translateQuery,
  translateRpc,
  type ActionCall,
  type CatalogueRead,
} from './translate';

/** What the client needs of the session: the desktop session store. */
export interface SessionSource {
  current(): Promise<DesktopSession | null>;
  subscribe(listener: (session: DesktopSession | null) => void): () => void;
  refused(token: string): Promise<void>;
}

export interface RpcOptions {
  /**
   * Sent as the `Idempotency-Key` header: the API applies a change under one key once, and
   * answers a repeat with the saved total.
   */
  idempotencyKey?: string;
}

export interface UserBoundClient {
  rpc(name: string, args?: Row, options?: RpcOptions): Promise<DataResult>;
}

export interface DataClient extends UserBoundClient {
  from(table: string): QueryBuilder;
  /** Calls bound to this user: they answer `switched` while someone else is signed in. */
  forUser(userId: string): UserBoundClient;
}

export interface DataClientOptions {
  siteUrl: string;
  sessions: SessionSource;
  fetcher?: Fetcher;
  timeoutMs?: number;
  reach?: Reachability;
}

/** The backend this build talks to. */
export function backendKind(): string {
  return velmoraBackend;
}

const dataPath = '/api/desktop/data/';

const hasData = (body: unknown): body is { data: unknown } => isRecord(body) && Object.hasOwn(body, 'data');

type Send = (url: string, init: RequestInit) => Promise<HttpAnswer | null>;

/**
 * The session as the store last announced it; until the first announcement, one read of the
 * store, kept unless an announcement overtakes it.
 */
function followSession(sessions: SessionSource): () => Promise<DesktopSession | null> {
  let known = false;
  let session: DesktopSession | null = null;
  let reading: Promise<DesktopSession | null> | null = null;
  sessions.subscribe((next) => {
    known = true;
    session = next;
  });

  return async function currentSession(): Promise<DesktopSession | null> {
    if (known) return session;
    reading ??= sessions.current();
    let read: DesktopSession | null;
    try {
      read = await reading;
    } catch (e) {
      reading = null;
      throw e;
    }
    if (!known) {
      known = true;
      session = read;
    }
    return session;
  };
}

/** The request of one action: reads go as GET, changes as a JSON POST. */
function actionInit(call: ActionCall, token: string, options: RpcOptions): RequestInit {
  const headers: Record<string, string> = { authorization: `Bearer ${token}` };
  if (getActions.has(call.action)) return { method: 'GET', headers };
  headers['content-type'] = 'application/json';
  if (options.idempotencyKey) headers['idempotency-key'] = options.idempotencyKey;
  return { method: 'POST', headers, body: JSON.stringify(call.body ?? {}) };
}

/** GETs of one address share one request while it runs. */
function sharedGets(request: Send): (url: string) => Promise<HttpAnswer | null> {
  const inFlight = new Map<string, Promise<HttpAnswer | null>>();
  return function sharedGet(url: string): Promise<HttpAnswer | null> {
    const running = inFlight.get(url);
    if (running) return running;
    const started = request(url, { method: 'GET' }).finally(() => {
      if (inFlight.get(url) === started) inFlight.delete(url);
    });
    inFlight.set(url, started);
    return started;
  };
}

/** The rows of a catalogue read out of its answer, cut to the asked range. */
function catalogueRows(read: CatalogueRead, answer: HttpAnswer | null): DataResult {
  if (!answer) return offline();
  if (answer.status !== 200 || !hasData(answer.body)) return refusal(answer.status, answer.body, refusedRead);
  const data = answer.body.data;
  const value = read.key === null ? data : isRecord(data) ? data[read.key] : undefined;
  if (!Array.isArray(value)) return unexpectedShape();
  return ok(read.range ? value.slice(read.range[0], read.range[1] + 1) : value.slice());
}

export function createDataClient(clientOptions: DataClientOptions): DataClient {
  const { sessions, siteUrl } = clientOptions;
  const request: Send = (url, init) =>
    sendRequest(url, init, {
      fetcher: clientOptions.fetcher,
      timeoutMs: clientOptions.timeoutMs,
      reach: clientOptions.reach,
    });
  const currentSession = followSession(sessions);
  // Catalogue reads of one address share one request while it runs.
  const sharedGet = sharedGets(request);

  async function sendAction(
    call: ActionCall | null,
    userId: string | null,
    options: RpcOptions = {},
  ): Promise<DataResult> {
    if (!call) return unsupported();
    let signedIn: DesktopSession | null;
    try {
      signedIn = await currentSession();
    } catch (e) {
      return fail(0, 'failed', typeof e === 'string' && e !== '' ? e : "Couldn't read the session from the keychain");
    }
    if (!signedIn) return notSignedIn();
    if (userId !== null && userId !== signedIn.user.id) return switched();
    const token = signedIn.token;
    const answer = await request(siteUrl + dataPath + call.action, actionInit(call, token, options));
    if (!answer) return offline();
    if (answer.status === 401) {
      await sessions.refused(token).catch(() => {});
      return signedOut();
    }
    if (answer.status !== 200 || !hasData(answer.body)) return refusal(answer.status, answer.body, refusedChange);
    return ok(answer.body.data);
  }

  const catalogueRead = async (read: CatalogueRead): Promise<DataResult> =>
    catalogueRows(read, await sharedGet(siteUrl + dataPath + read.op + read.query));

  function runQuery(state: QueryState): Promise<DataResult> {
    const read = translateCatalogueQuery(state);
    if (read) return catalogueRead(read);
    return sendAction(translateQuery(state), null);
  }

  return {
    from: (table) => new QueryBuilder(newQueryState(table), runQuery),
    rpc: (name, args = {}, options) => sendAction(translateRpc(name, args), null, options),
    forUser: (userId) => ({
      rpc: (name, args = {}, options) => sendAction(translateRpc(name, args), userId, options),
    }),
  };
}

/** The keychain account a session of an earlier backend was kept under, or null. */
export function staleSessionAccount(url: string): string | null {
  try {
    const host = new URL(url).hostname;
    return host ? `sb-${host.split('.')[0]}-auth-token` : null;
  } catch {
    return null;
  }
}

let client: DataClient | null = null;

/** The one data client of the process. */
export function getDataClient(): DataClient {
  if (!client) {
    const stale = staleSessionAccount(backendUrl);
    if (stale) keychainStorage.removeItem(stale).catch(() => {});
    client = createDataClient({ siteUrl: builtSiteUrl, sessions: getSessionStore() });
  }
  return client;
}
