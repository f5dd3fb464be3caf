import { afterEach, describe, expect, it, vi } from 'vitest';
import { bytesFromBase64, invoke } from './ipc';

function answer(status: number, type: string, body: BodyInit) {
  return vi.fn(async () => new Response(body, { status, headers: { 'Content-Type': type } }));
}

describe('invoke', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('posts the arguments as JSON to the named command and resolves the JSON answer', async () => {
    const fetch = answer(200, 'application/json', '{"port":4455,"password":null}');
    vi.stubGlobal('fetch', fetch);
    await expect(invoke('obs_settings', { a: 1 })).resolves.toEqual({ port: 4455, password: null });
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('ipc://localhost/obs_settings');
    expect(init.method).toBe('POST');
    expect(JSON.parse(init.body as string)).toEqual({ a: 1 });
  });

  it('encodes service command names', async () => {
    const fetch = answer(200, 'application/json', 'null');
    vi.stubGlobal('fetch', fetch);
    await expect(invoke('plugin:store|load')).resolves.toBeNull();
    expect((fetch.mock.calls[0] as unknown as [string])[0]).toBe('ipc://localhost/plugin%3Astore%7Cload');
  });

  it('resolves raw bytes as an ArrayBuffer', async () => {
    vi.stubGlobal('fetch', answer(200, 'application/octet-stream', new Uint8Array([2, 0, 0, 0, 1, 0, 0, 0])));
    const buf = await invoke<ArrayBuffer>('capture_frame', { id: 'display:1', width: 2 });
    expect(buf).toBeInstanceOf(ArrayBuffer);
    expect(new DataView(buf).getUint32(0, true)).toBe(2);
  });

  it('sends an argument that holds bytes as the body, named in the address, the others beside it', async () => {
    const cases: [Record<string, unknown>, string, number[], unknown][] = [
      [{ picture: new Uint8Array([255, 216, 255]) }, '?bytes=picture', [255, 216, 255], undefined],
      [{ picture: new Uint8Array([1, 2, 3, 4]).subarray(1, 3) }, '?bytes=picture', [2, 3], undefined],
      [{ picture: new Uint8Array([7]).buffer, tag: 'a&b', n: 2 }, '?bytes=picture&args=', [7], { tag: 'a&b', n: 2 }],
    ];
    for (const [args, query, bytes, others] of cases) {
      const fetch = answer(200, 'application/json', '[]');
      vi.stubGlobal('fetch', fetch);
      await expect(invoke('read_text', args)).resolves.toEqual([]);
      const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
      expect(url.startsWith('ipc://localhost/read_text' + query)).toBe(true);
      const sent = init.body as ArrayBuffer | ArrayBufferView;
      const view = ArrayBuffer.isView(sent)
        ? new Uint8Array(sent.buffer, sent.byteOffset, sent.byteLength)
        : new Uint8Array(sent);
      expect(Array.from(view)).toEqual(bytes);
      const params = new URL(url.replace('ipc:', 'http:')).searchParams;
      expect(params.get('args') === null ? undefined : JSON.parse(params.get('args')!)).toEqual(others);
      // A simple request: no preflight on the custom scheme.
      expect((init.headers as Record<string, string>)['Content-Type']).toMatch(/^text\/plain/);
    }
  });

  it('takes capture_frame through the shell’s frame handler when the page has its key', async () => {
    const frame = new Uint8Array([2, 0, 0, 0, 1, 0, 0, 0, 9, 8, 7, 255, 0, 128, 64, 32]);
    const postMessage = vi.fn(async (message: unknown) => {
      const { key, args } = message as { key: string; args: { id: string } };
      if (key !== 'k1') throw new Error('calls are answered only for the app’s own page');
      if (args.id === 'window:9') throw new Error("That window isn't open.");
      return btoa(String.fromCharCode(...frame));
    });
    const fetch = answer(200, 'application/json', 'null');
    vi.stubGlobal('fetch', fetch);
    vi.stubGlobal('webkit', { messageHandlers: { velmoraFrame: { postMessage } } });
    vi.stubGlobal('__VELMORA_FRAME_KEY__', 'k1');

    const buf = await invoke<ArrayBuffer>('capture_frame', { id: 'display:1', label: null, width: 320 });
    expect(buf).toBeInstanceOf(ArrayBuffer);
    expect(Array.from(new Uint8Array(buf))).toEqual(Array.from(frame));
    expect(postMessage).toHaveBeenCalledWith({ key: 'k1', args: { id: 'display:1', label: null, width: 320 } });
    await expect(invoke('capture_frame', { id: 'window:9', label: null, width: 320 })).rejects.toBe(
      "That window isn't open.",
    );
    // Every other command still goes to the scheme; so does a frame when the page has no key.
    await invoke('obs_settings');
    vi.stubGlobal('__VELMORA_FRAME_KEY__', undefined);
    await invoke('capture_frame', { id: 'display:1', width: 64 });
    expect(fetch.mock.calls.map((c) => (c as unknown as [string])[0])).toEqual([
      'ipc://localhost/obs_settings',
      'ipc://localhost/capture_frame',
    ]);
    expect(postMessage).toHaveBeenCalledTimes(2);
  });

  it('decodes base64 to every byte value', () => {
    const bytes = Array.from({ length: 256 }, (_, i) => i);
    expect(Array.from(bytesFromBase64(btoa(String.fromCharCode(...bytes))))).toEqual(bytes);
  });

  it('rejects with the plain error text', async () => {
    vi.stubGlobal('fetch', answer(400, 'application/json', JSON.stringify('command Set_tray not found')));
    await expect(invoke('Set_tray')).rejects.toBe('command Set_tray not found');
  });

  it('rejects with a readable text when the shell cannot be reached', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Load failed'))));
    await expect(invoke('obs_settings')).rejects.toMatch(/could not be reached/);
  });
});
