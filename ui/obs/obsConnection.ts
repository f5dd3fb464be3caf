// The app's one connection to OBS Studio's WebSocket server (obs-websocket protocol 5, JSON
// messages, loopback only). Every caller asks `connectObs` for a call function anew for each job:
// callers with the same settings share one identified connection, new settings replace it,
// and a closed connection is replaced at the next use. Nothing waits without a bound: the handshake
// and every request give up after 5 s, and a request that timed out closes the connection, so the
// next use starts afresh.
import { sharedClock, type SharedClock } from '../base/sharedClock';
import type { ObsSettings } from './obsSettings';

/** The first part of the name of every browser source the app places in OBS. */
export const obsSourcePrefix = 'Velmora · ';

export const obsSubprotocol = 'obswebsocket.json';

/** The codes of failures that OBS did not name itself. */
export const obsFailure = {
  /**
   * The server answered in another subprotocol, or in none, or out of turn in the handshake, or
   * sent frames that break the WebSocket protocol.
   */
  protocol: -1,
  /** The call's connection has closed, or was replaced while it was being made. */
  notConnected: -2,
  /** OBS did not finish the handshake, or did not answer a request, in time. */
  timedOut: -3,
  /** The connection closed abnormally, or could not be opened at all. */
  unreachable: 1006,
} as const;

/** A failed connection or request: a close code, OBS's request status code, or an `obsFailure`. */
export class ObsError extends Error {
  readonly code: number;
  constructor(code: number, message: string) {
    super(message);
    this.name = 'ObsError';
    this.code = code;
  }
}

/** Sends one request over the connection it was made for; answers the response data. */
export type ObsCall = (requestType: string, requestData?: Record<string, unknown>) => Promise<Record<string, unknown>>;

/** What the connection needs of a WebSocket: the browser's interface, or one like it in tests. */
export interface ObsSocket {
  readonly protocol: string;
  send(text: string): void;
  close(): void;
  onopen: unknown;
  onmessage: unknown;
  onclose: unknown;
  onerror: unknown;
}

export type ObsSocketConstructor = new (url: string, protocol: string) => ObsSocket;

export interface ObsConnectionOptions {
  /** The WebSocket class; the page's own by default. */
  WebSocket?: ObsSocketConstructor;
  clock?: SharedClock;
  identifyTimeoutMs?: number;
  requestTimeoutMs?: number;
}

export const obsTimeoutMs = 5000;

const opcode = { hello: 0, identify: 1, identified: 2, request: 6, requestResponse: 7 } as const;

type Json = Record<string, unknown>;
const isObject = (value: unknown): value is Json =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

async function sha256Base64(text: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)));
  let binary = '';
  for (const byte of digest) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/** The protocol's authentication string for a Hello's salt and challenge. */
export async function obsAuthentication(password: string, salt: string, challenge: string): Promise<string> {
  return sha256Base64((await sha256Base64(password + salt)) + challenge);
}

// Request ids are unique within the run, across connections.
let lastRequestId = 0;

interface PendingRequest {
  resolve: (data: Json) => void;
  reject: (error: ObsError) => void;
  stopTimer: () => void;
}

/** One WebSocket connection to OBS, from the first byte to its close. */
class ObsClient {
  private socket: ObsSocket | null = null;
  private closedWith: ObsError | null = null;
  private identifiedFlag = false;
  private helloSeen = false;
  private identifySent = false;
  private readonly requests = new Map<string, PendingRequest>();
  private readonly closeListeners: (() => void)[] = [];
  private settleConnect: ((error: ObsError | null) => void) | null = null;

  constructor(private readonly options: Required<ObsConnectionOptions>) {}

  get identified(): boolean {
    return this.identifiedFlag && this.closedWith === null;
  }

  onClose(listener: () => void): void {
    this.closeListeners.push(listener);
  }

  /** Opens the connection and identifies; settles once Identified arrives or the attempt fails. */
  connect(settings: ObsSettings): Promise<void> {
    return new Promise<void>((resolve, reject) => {
      const stopTimer = this.options.clock.after(this.options.identifyTimeoutMs, () =>
        this.shutdown(new ObsError(obsFailure.timedOut, 'OBS did not finish connecting in time.')),
      );
      this.settleConnect = (error) => {
        this.settleConnect = null;
        stopTimer();
        if (error) reject(error);
        else resolve();
      };
      try {
        this.socket = new this.options.WebSocket(`ws://127.0.0.1:${settings.port}`, obsSubprotocol);
      } catch (e) {
        const reason = e instanceof Error ? e.message : String(e);
        this.shutdown(
          new ObsError(obsFailure.unreachable, `No connection could be opened to port ${settings.port}: ${reason}`),
        );
        return;
      }
      this.watch(this.socket, settings.password);
    });
  }

  private watch(socket: ObsSocket, password: string | null): void {
    let opened = false;
    let broken = false;
    socket.onerror = () => {
      // A close event follows, with the code that tells what happened. An error on an open
      // connection means the page gave up on what the server sent (a frame that breaks the
      // protocol), where a connection that merely drops closes without one.
      broken = opened;
    };
    socket.onclose = (event: { code?: unknown; reason?: unknown }) => {
      const code = typeof event?.code === 'number' ? event.code : obsFailure.unreachable;
      if (broken && code === obsFailure.unreachable) {
        // OBS was reached and its server is on: it is the talk that failed.
        this.shutdown(new ObsError(obsFailure.protocol, 'OBS sent a message the app cannot read.'));
        return;
      }
      const reason =
        typeof event?.reason === 'string' && event.reason !== ''
          ? event.reason
          : `OBS closed the connection (${code}).`;
      this.shutdown(new ObsError(code, reason));
    };
    socket.onopen = () => {
      opened = true;
      if (socket.protocol !== obsSubprotocol) {
        this.shutdown(new ObsError(obsFailure.protocol, 'OBS answered in a protocol the app does not speak.'));
      }
    };
    socket.onmessage = (event: { data?: unknown }) => {
      if (typeof event?.data !== 'string') return;
      let message: unknown;
      try {
        message = JSON.parse(event.data);
      } catch {
        return;
      }
      if (isObject(message) && isObject(message.d)) this.receive(message.op, message.d, password);
    };
  }

  // The handshake goes Hello, Identify, Identified, in that order: an Identified that answers no
  // Identify (without a Hello, or before the Identify went out) is not OBS speaking its protocol.
  private receive(op: unknown, d: Json, password: string | null): void {
    if (op === opcode.hello && this.settleConnect && !this.helloSeen) {
      this.helloSeen = true;
      void this.identify(d, password);
    } else if (op === opcode.identified && this.settleConnect) {
      if (!this.identifySent) {
        this.shutdown(new ObsError(obsFailure.protocol, 'OBS answered out of turn while connecting.'));
        return;
      }
      this.identifiedFlag = true;
      this.settleConnect(null);
    } else if (op === opcode.requestResponse && this.identifiedFlag) {
      this.answer(d);
    }
  }

  private async identify(hello: Json, password: string | null): Promise<void> {
    const identify: Json = { rpcVersion: 1 };
    const auth = hello.authentication;
    if (password !== null && isObject(auth) && typeof auth.salt === 'string' && typeof auth.challenge === 'string') {
      try {
        identify.authentication = await obsAuthentication(password, auth.salt, auth.challenge);
      } catch {
        this.shutdown(new ObsError(obsFailure.protocol, 'The password could not be prepared for OBS.'));
        return;
      }
    }
    if (this.closedWith) return;
    this.identifySent = this.send({ op: opcode.identify, d: identify });
  }

  private send(message: Json): boolean {
    try {
      this.socket!.send(JSON.stringify(message));
      return true;
    } catch {
      return false;
    }
  }

  private answer(d: Json): void {
    const id = d.requestId;
    const pending = typeof id === 'string' ? this.requests.get(id) : undefined;
    if (!pending) return;
    this.requests.delete(id as string);
    pending.stopTimer();
    const status = isObject(d.requestStatus) ? d.requestStatus : {};
    if (status.result === true) {
      pending.resolve(isObject(d.responseData) ? d.responseData : {});
      return;
    }
    const code = typeof status.code === 'number' ? status.code : 0;
    const comment =
      typeof status.comment === 'string' && status.comment !== ''
        ? status.comment
        : `OBS refused the request (${code}).`;
    pending.reject(new ObsError(code, comment));
  }

  request(requestType: string, requestData?: Json): Promise<Json> {
    if (!this.identified) return Promise.reject(new ObsError(obsFailure.notConnected, 'Not connected to OBS.'));
    const requestId = String(++lastRequestId);
    return new Promise<Json>((resolve, reject) => {
      const stopTimer = this.options.clock.after(this.options.requestTimeoutMs, () =>
        this.shutdown(new ObsError(obsFailure.timedOut, `OBS did not answer ${requestType} in time.`)),
      );
      this.requests.set(requestId, { resolve, reject, stopTimer });
      const d: Json = { requestType, requestId };
      if (requestData !== undefined) d.requestData = requestData;
      if (!this.send({ op: opcode.request, d }))
        this.shutdown(new ObsError(obsFailure.notConnected, 'Not connected to OBS.'));
    });
  }

  /** Ends the connection for good: everything waiting on it fails with `error`. */
  shutdown(error: ObsError): void {
    if (this.closedWith) return;
    this.closedWith = error;
    this.identifiedFlag = false;
    this.settleConnect?.(error);
    for (const pending of this.requests.values()) {
      pending.stopTimer();
      pending.reject(error);
    }
    this.requests.clear();
    try {
      this.socket?.close();
    } catch {
      // Already closed, or never opened.
    }
    for (const listener of this.closeListeners) listener();
  }
}

interface Attempt {
  key: string;
  done: Promise<ObsClient>;
}

const settingsKey = (settings: ObsSettings) => `${settings.port}:${settings.password ?? ''}`;

/** Makes a `connectObs` with its own shared connection. */
export function createObsConnection(options: ObsConnectionOptions = {}): (settings: ObsSettings) => Promise<ObsCall> {
  const resolved = (): Required<ObsConnectionOptions> => ({
    WebSocket: options.WebSocket ?? (globalThis.WebSocket as unknown as ObsSocketConstructor),
    clock: options.clock ?? sharedClock,
    identifyTimeoutMs: options.identifyTimeoutMs ?? obsTimeoutMs,
    requestTimeoutMs: options.requestTimeoutMs ?? obsTimeoutMs,
  });
  let shared: { key: string; client: ObsClient } | null = null;
  let pending: Attempt | null = null;

  const callOn =
    (client: ObsClient): ObsCall =>
    (requestType, requestData) =>
      client.request(requestType, requestData);

  function start(key: string, settings: ObsSettings): Attempt {
    if (shared) {
      const old = shared.client;
      shared = null;
      old.shutdown(new ObsError(obsFailure.notConnected, 'The connection to OBS was replaced.'));
    }
    const client = new ObsClient(resolved());
    client.onClose(() => {
      if (shared?.client === client) shared = null;
    });
    const attempt: Attempt = { key, done: Promise.resolve(client) };
    attempt.done = client.connect(settings).then(
      () => {
        if (pending !== attempt) {
          const replaced = new ObsError(
            obsFailure.notConnected,
            'The OBS connection settings changed while connecting.',
          );
          client.shutdown(replaced);
          throw replaced;
        }
        pending = null;
        shared = { key, client };
        return client;
      },
      (error: unknown) => {
        if (pending === attempt) pending = null;
        throw error;
      },
    );
    return attempt;
  }

  return async (settings) => {
    const key = settingsKey(settings);
    if (shared && shared.key === key && shared.client.identified) return callOn(shared.client);
    if (!pending || pending.key !== key) pending = start(key, settings);
    return callOn(await pending.done);
  };
}

/** The call function over the app's shared OBS connection for these settings; fails with why not. */
export const connectObs: (settings: ObsSettings) => Promise<ObsCall> = createObsConnection();

const texts = {
  password: 'OBS said the password is wrong. Check it under Tools → WebSocket Server Settings in OBS.',
  unreachable: "Couldn't reach OBS. Open OBS, and turn on Tools → WebSocket Server Settings → Enable WebSocket server.",
  other: "Couldn't talk to OBS. Try again.",
} as const;

export const obsErrorTexts = texts;

/** The sentence to show the user for a failed connection or request. */
export function obsErrorText(error: unknown): string {
  const code = isObject(error) && typeof error.code === 'number' ? error.code : null;
  const message = error instanceof Error ? error.message.toLowerCase() : '';
  if (code === 4009) return texts.password;
  if (code === 1006 || ['econnrefused', 'failed to connect', 'websocket'].some((word) => message.includes(word))) {
    return texts.unreachable;
  }
  return texts.other;
}

const audioWords = ['audio', 'wasapi', 'coreaudio', 'pulse', 'alsa', 'jack'];

/** The names of OBS's inputs that are not sound inputs, in OBS's order. */
export async function listObsVideoSources(call: ObsCall): Promise<string[]> {
  const { inputs } = await call('GetInputList');
  if (!Array.isArray(inputs)) return [];
  const names: string[] = [];
  for (const input of inputs) {
    if (!isObject(input) || typeof input.inputName !== 'string') continue;
    const kind = typeof input.inputKind === 'string' ? input.inputKind.toLowerCase() : '';
    if (!audioWords.some((word) => kind.includes(word))) names.push(input.inputName);
  }
  return names;
}
