/// <reference types="node" />
// A real velmora-site process for the tests that talk to the website: started on a free port with
// a fresh data folder and its development aids (outbox, request log, fault switches).
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createDataClient, type DataClient } from './dataClient';
import type { Fetcher } from './request';
import { createDesktopSessionStore } from './sessionStore';
import { fakeKeychain } from './testSupport';

export interface SiteRequest {
  method: string;
  target: string;
  status: number;
  authorization: boolean;
  content_type: boolean;
  idempotency_key: string | null;
  body: unknown;
}

export interface Mail {
  to: string;
  code: string;
  link: string | null;
}

export interface TestSite {
  url: string;
  stop(): Promise<void>;
  /** The messages "sent" to an address, oldest first. */
  outbox(email: string): Promise<Mail[]>;
  /** Turns a fault on ("503", "401", "hang", "drop", "nodata") or off ("none"). */
  fault(mode: string, actions?: string[]): Promise<void>;
  /** How many requests the "hang" fault holds right now. */
  held(): Promise<number>;
  /** The desktop API requests seen since the last clear. */
  requests(): Promise<SiteRequest[]>;
  clearRequests(): Promise<void>;
}

export function siteBinary(): string {
  const bin =
    process.env.VELMORA_SITE_BIN ??
    resolve(fileURLToPath(new URL('.', import.meta.url)), '../../build/site/velmora-site');
  if (!existsSync(bin)) {
    throw new Error(`velmora-site is not built at ${bin}: build it, or set VELMORA_SITE_BIN to its path`);
  }
  return bin;
}

function waitForAddress(child: ChildProcess): Promise<string> {
  return new Promise((done, failed) => {
    let out = '';
    let err = '';
    const timer = setTimeout(() => failed(new Error(`velmora-site did not start: ${err}`)), 15_000);
    child.stdout!.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      const found = /listening on (http:\/\/[^\s]+)/.exec(out);
      if (found) {
        clearTimeout(timer);
        done(found[1]);
      }
    });
    child.stderr!.on('data', (chunk: Buffer) => {
      if (err.length < 4000) err += chunk.toString();
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      failed(new Error(`velmora-site ended with ${code} before it listened: ${err}`));
    });
  });
}

export async function startSite(extraArgs: string[] = []): Promise<TestSite> {
  const bin = siteBinary();
  const data = mkdtempSync(join(tmpdir(), 'velmora-site-test-'));
  const child = spawn(bin, ['--address', '127.0.0.1', '--port', '0', '--dev', '--data', data, ...extraArgs], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const exited = new Promise<void>((done) => child.on('exit', () => done()));
  let url: string;
  try {
    url = await waitForAddress(child);
  } catch (e) {
    child.kill('SIGTERM');
    rmSync(data, { recursive: true, force: true });
    throw e;
  }
  // The request log also goes to stderr; keep the pipe drained.
  child.stderr!.resume();

  async function dev(path: string, body?: unknown): Promise<unknown> {
    const res = await fetch(url + path, {
      method: body === undefined ? 'GET' : 'POST',
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = (await res.json()) as { data?: unknown };
    if (!res.ok) throw new Error(`${path} answered ${res.status}: ${JSON.stringify(json)}`);
    return json.data;
  }

  return {
    url,
    async stop() {
      if (child.exitCode === null) child.kill('SIGTERM');
      await exited;
      rmSync(data, { recursive: true, force: true });
    },
    outbox: async (email) => (await dev(`/dev/outbox?email=${encodeURIComponent(email)}`)) as Mail[],
    fault: async (mode, actions) => {
      await dev('/dev/faults', actions ? { mode, actions } : { mode });
    },
    held: async () => ((await dev('/dev/faults')) as { held: number }).held,
    requests: async () =>
      ((await dev('/dev/requests')) as SiteRequest[]).filter((r) => r.target.startsWith('/api/desktop/')),
    clearRequests: async () => {
      await dev('/dev/requests/clear', {});
    },
  };
}

const unescapeHtml = (text: string) =>
  text
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&');

interface PageForm {
  action: string;
  button: string;
  hidden: Record<string, string>;
}

function formsOf(html: string): PageForm[] {
  const forms: PageForm[] = [];
  for (const [, action, inner] of html.matchAll(/<form method="post" action="([^"]+)">([\s\S]*?)<\/form>/g)) {
    const hidden: Record<string, string> = {};
    for (const [, name, value] of inner.matchAll(/<input type="hidden" name="([^"]+)" value="([^"]*)">/g)) {
      hidden[name] = unescapeHtml(value);
    }
    const button = /<button[^>]*>([^<]*)<\/button>/.exec(inner)?.[1] ?? '';
    forms.push({ action: unescapeHtml(action), button, hidden });
  }
  return forms;
}

/**
 * Plays the user's browser through the website's connect page: signs in there with an e-mail
 * code from the outbox, clicks "Connect", and answers the velmora:// address the site sends the
 * browser to.
 */
export async function connectInBrowser(site: TestSite, pageUrl: string, email: string): Promise<string> {
  const cookies = new Map<string, string>();
  const visit = async (url: string, form?: Record<string, string>): Promise<Response> => {
    const res = await fetch(url, {
      method: form ? 'POST' : 'GET',
      redirect: 'manual',
      headers: {
        cookie: [...cookies].map(([k, v]) => `${k}=${v}`).join('; '),
        ...(form ? { 'content-type': 'application/x-www-form-urlencoded' } : {}),
      },
      body: form ? new URLSearchParams(form).toString() : undefined,
    });
    for (const line of res.headers.getSetCookie()) {
      const [pair] = line.split(';');
      const at = pair.indexOf('=');
      cookies.set(pair.slice(0, at).trim(), pair.slice(at + 1));
    }
    return res;
  };
  const submit = async (html: string, button: string, fields: Record<string, string> = {}) => {
    const form = formsOf(html).find((f) => f.button === button);
    if (!form) throw new Error(`no form with the button "${button}" on the page:\n${html}`);
    return visit(new URL(form.action, site.url).toString(), { ...form.hidden, ...fields });
  };
  const follow = async (res: Response): Promise<string> => {
    while (res.status === 303 || res.status === 302) {
      const location = res.headers.get('location')!;
      if (!location.startsWith('/') && !location.startsWith('http')) return location;
      res = await visit(new URL(location, site.url).toString());
    }
    return res.text();
  };

  let page = await follow(await visit(pageUrl));
  if (formsOf(page).some((f) => f.button === 'Email me a code')) {
    page = await follow(await submit(page, 'Email me a code', { email }));
    const mails = await site.outbox(email);
    page = await follow(await submit(page, 'Sign in', { code: mails.at(-1)!.code }));
  }
  const answer = await submit(page, 'Connect');
  if (answer.status !== 303) throw new Error(`Connect answered ${answer.status}`);
  return answer.headers.get('location')!;
}

// The page's fetch, without the page's abort signal, which Node's fetch does not take.
export const passOn: Fetcher = async (url, init) => {
  const { signal: _signal, ...rest } = init;
  const res = await fetch(url, rest);
  return new Response(await res.arrayBuffer(), { status: res.status, headers: res.headers });
};

/** Signs a new user in by e-mail code and answers their session store and data client. */
export async function signedIn(
  site: TestSite,
  email: string,
  storeOptions: { now?: () => number } = {},
  clientOptions: { timeoutMs?: number } = {},
) {
  const keychain = fakeKeychain();
  const store = createDesktopSessionStore({ siteUrl: site.url, storage: keychain.storage, ...storeOptions });
  const failed = await store.sendSignInEmail(email);
  if (failed) throw new Error(`sign-in e-mail: ${failed}`);
  const [mail] = (await site.outbox(email)).slice(-1);
  const refused = await store.verifyCode(email, mail.code);
  if (refused) throw new Error(`sign-in code: ${refused}`);
  const session = (await store.current())!;
  const client = createDataClient({ siteUrl: site.url, sessions: store, ...clientOptions });
  return { keychain, store, client, session };
}

/** Starts a plain hunt (Pikachu unless another form is given, random encounters, 1 in 4,096) in the given game; answers its id. */
export async function insertTestHunt(client: DataClient, game: number, formId = 25): Promise<string> {
  const id = crypto.randomUUID();
  const now = new Date().toISOString();
  const result = await client.from('hunts').insert({
    id,
    form_id: formId,
    game_id: game,
    method_slug: null,
    method_name: 'Random encounters',
    odds: 4096,
    count: 0,
    count_start: 0,
    count_known: true,
    status: 'active',
    started_at: now,
    updated_at: now,
  });
  if (result.error) throw new Error(`the test hunt was refused: ${result.error.message}`);
  return id;
}
