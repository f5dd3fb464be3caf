/// <reference types="node" />
// The web layer tests' handle on the fake obs-websocket server (fake-obs-server.py beside this
// file): starts it on a free loopback port, sends it commands, and keeps what it saw.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

export type RequestBehaviour = 'answer' | 'hang' | 'hold' | 'drop' | { fail: number; comment?: string };

export interface FakeObsConfig {
  /** The password OBS asks for; null for none. */
  password?: string | null;
  /** "echo" answers the subprotocol asked for; "none" answers none; "other" answers another. */
  subprotocol?: 'echo' | 'none' | 'other';
  /** Whether the server greets a new client with Hello. */
  hello?: boolean;
  /** Whether the server answers Identify. */
  identified?: boolean;
  scene?: string;
  kinds?: string[];
  requests?: Record<string, RequestBehaviour>;
}

export interface FakeInput {
  inputName: string;
  inputKind: string;
  inputSettings: Record<string, unknown>;
  scene: string;
}

export type FakeEvent =
  | { event: 'listening'; port: number }
  | { event: 'connected'; conn: number; protocols: string[] }
  | { event: 'identify'; conn: number; d: Record<string, unknown> }
  | { event: 'request'; conn: number; d: { requestType: string; requestId: string; requestData?: Record<string, unknown> } }
  | { event: 'closed'; conn: number; code: number | null; by: 'client' | 'server' | 'gone' };

export interface FakeObs {
  port: number;
  /** Everything the server reported, oldest first. */
  events: FakeEvent[];
  /** The requests the server has seen so far (after every event it reported before now has arrived). */
  requests(): Promise<Extract<FakeEvent, { event: 'request' }>['d'][]>;
  configure(config: FakeObsConfig): Promise<void>;
  addInput(input: { inputName: string; inputKind: string; inputSettings?: Record<string, unknown>; scene?: string }): Promise<void>;
  state(): Promise<{ inputs: FakeInput[]; connections: number; open: number }>;
  /** Answers every held request, the last one held first. */
  release(): Promise<void>;
  /** Sends Hello to the connections held waiting for it (`hello: false`). */
  greet(): Promise<void>;
  /** Sends protocol messages (`{op, d}`) to every connection, in order, whatever the handshake. */
  send(messages: Record<string, unknown>[]): Promise<void>;
  /** Sends every connection one frame that breaks the WebSocket protocol. */
  garble(how: 'utf8' | 'reserved' | 'masked'): Promise<void>;
  dropAll(): Promise<void>;
  /** Drops every connection and stops listening, as when OBS quits. */
  quit(): Promise<void>;
  /** Listens again on the same port. */
  start(): Promise<void>;
  /** Resolves once the server has reported an event that matches. */
  waitFor(match: (event: FakeEvent) => boolean): Promise<FakeEvent>;
  stop(): Promise<void>;
}

const script = join(dirname(fileURLToPath(import.meta.url)), 'fake-obs-server.py');

export async function startFakeObs(config: FakeObsConfig = {}): Promise<FakeObs> {
  const child = spawn(existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3', [script], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise<void>((done) => child.on('exit', () => done()));
  const events: FakeEvent[] = [];
  const replies = new Map<number, (reply: Record<string, unknown>) => void>();
  const waiters: { match: (e: FakeEvent) => boolean; done: (e: FakeEvent) => void }[] = [];
  let nextId = 0;

  const listening = new Promise<number>((resolve, reject) => {
    child.on('exit', (code) => reject(new Error(`the fake OBS server ended with ${code}`)));
    createInterface({ input: child.stdout! }).on('line', (line) => {
      const message = JSON.parse(line) as Record<string, unknown>;
      if (message.event === 'reply') {
        replies.get(message.id as number)?.(message);
        replies.delete(message.id as number);
        return;
      }
      const event = message as unknown as FakeEvent;
      events.push(event);
      if (event.event === 'listening') resolve(event.port);
      for (const waiter of [...waiters]) {
        if (waiter.match(event)) {
          waiters.splice(waiters.indexOf(waiter), 1);
          waiter.done(event);
        }
      }
    });
  });

  const command = (cmd: string, body: Record<string, unknown> = {}) =>
    new Promise<Record<string, unknown>>((done) => {
      const id = ++nextId;
      replies.set(id, done);
      child.stdin!.write(JSON.stringify({ id, cmd, ...body }) + '\n');
    });

  const port = await listening;
  const fake: FakeObs = {
    port,
    events,
    requests: async () => {
      // The reply comes after every event reported before it, on the same pipe.
      await command('state');
      return events.flatMap((e) => (e.event === 'request' ? [e.d] : []));
    },
    configure: async (c) => void (await command('configure', { ...c })),
    addInput: async (input) => void (await command('add-input', input)),
    state: async () => (await command('state')) as unknown as { inputs: FakeInput[]; connections: number; open: number },
    release: async () => void (await command('release')),
    greet: async () => void (await command('greet')),
    send: async (messages) => void (await command('send', { messages })),
    garble: async (how) => void (await command('garble', { how })),
    dropAll: async () => void (await command('drop-all')),
    quit: async () => void (await command('quit')),
    start: async () => void (await command('start')),
    waitFor: (match) => {
      const seen = events.find(match);
      if (seen) return Promise.resolve(seen);
      return new Promise((done) => waiters.push({ match, done }));
    },
    async stop() {
      child.stdin!.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    },
  };
  await fake.configure(config);
  return fake;
}
