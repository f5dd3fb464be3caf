// The shell behind the bridge for screen tests: every ipc: call the page makes goes to a handler of
// the test; a handler that throws answers the error text, as the shell does.
import { vi } from 'vitest';

type Handler = (args: Record<string, unknown>) => unknown;

export function fakeBridge(handlers: Record<string, Handler>) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const real = globalThis.fetch;
  vi.stubGlobal('fetch', async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    if (!url.startsWith('ipc://localhost/')) return real(input, init);
    const cmd = decodeURIComponent(url.slice('ipc://localhost/'.length));
    const args = JSON.parse(typeof init?.body === 'string' ? init.body : '{}') as Record<string, unknown>;
    calls.push({ cmd, args });
    const handler = handlers[cmd];
    if (!handler) return new Response(JSON.stringify(`command ${cmd} not found`), { status: 404 });
    try {
      const value = await handler(args);
      return new Response(JSON.stringify(value ?? null), { headers: { 'Content-Type': 'application/json' } });
    } catch (e) {
      return new Response(JSON.stringify(String(e)), { status: 500 });
    }
  });
  return { calls, called: (cmd: string) => calls.filter((c) => c.cmd === cmd).length };
}

/** A promise with its resolve and reject at hand. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
