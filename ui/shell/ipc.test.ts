import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, reuseFrameMemory } from './ipc';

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

  it('takes every call through the page extension when the page has it, bytes as the named argument', async () => {
    const frame = new Uint8Array([1, 0, 0, 0, 1, 0, 0, 0, 9, 8, 7, 255]);
    const native = vi.fn(async (cmd: string, argsJson: string) => {
      if (cmd !== 'capture_frame') return cmd === 'read_text' ? [] : { port: 4455 };
      const args = JSON.parse(argsJson) as { id: string };
      if (args.id === 'window:9') throw "That window isn't open.";
      if (args.id === 'window:8') throw new Error('bad target');
      if (args.id === 'window:7') return 'not bytes';
      return frame.slice().buffer;
    });
    const fetch = answer(200, 'application/json', '[]');
    vi.stubGlobal('fetch', fetch);
    vi.stubGlobal('__VELMORA_NATIVE__', native);

    const buf = await invoke<ArrayBuffer>('capture_frame', { id: 'display:1', label: null, width: 320 });
    expect(buf).toBeInstanceOf(ArrayBuffer);
    expect(Array.from(new Uint8Array(buf))).toEqual(Array.from(frame));
    expect(native).toHaveBeenCalledWith('capture_frame', '{"id":"display:1","label":null,"width":320}');
    const failures: [string, string][] = [
      ['window:9', "That window isn't open."],
      ['window:8', 'bad target'],
      ['window:7', "The app's shell answered no frame."],
    ];
    for (const [id, text] of failures) {
      await expect(invoke('capture_frame', { id, label: null, width: 320 })).rejects.toBe(text);
    }
    await expect(invoke('obs_settings')).resolves.toEqual({ port: 4455 });
    expect(native).toHaveBeenLastCalledWith('obs_settings', '{}');
    // read_text's picture goes as itself, named, beside the other arguments.
    const picture = new Uint8Array([255, 216]);
    await expect(invoke('read_text', { picture, lang: 'eng' })).resolves.toEqual([]);
    expect(native).toHaveBeenLastCalledWith('read_text', '{"lang":"eng"}', undefined, 'picture', picture);
    expect(fetch).not.toHaveBeenCalled();
  });

  it('has the extension copy a frame into the memory of one given back, and into new memory when that is too small', async () => {
    const given: (ArrayBuffer | undefined)[] = [];
    const native = vi.fn(async (_cmd: string, argsJson: string, into?: ArrayBuffer) => {
      given.push(into);
      const size = (JSON.parse(argsJson) as { width: number }).width;
      // As the extension answers: the bytes over the start of `into` when they fit, else new memory.
      if (into && into.byteLength >= size) return new Uint8Array(into, 0, size).fill(size);
      return new Uint8Array(size).fill(size).buffer;
    });
    vi.stubGlobal('__VELMORA_NATIVE__', native);
    const frame = (width: number) =>
      invoke<ArrayBuffer | Uint8Array>('capture_frame', { id: 'display:1', label: null, width });

    const first = await frame(12);
    expect(first).toBeInstanceOf(ArrayBuffer);
    reuseFrameMemory(first);
    reuseFrameMemory(first); // given back twice, lent once
    const second = await frame(10);
    expect(second).toBeInstanceOf(Uint8Array);
    expect((second as Uint8Array).buffer).toBe(first);
    expect(Array.from(second as Uint8Array)).toEqual(Array(10).fill(10));
    const third = await frame(12); // nothing given back meanwhile: new memory
    expect(third).not.toBe(first);
    reuseFrameMemory(second);
    const larger = await frame(16); // too small: left alone, kept for a frame it fits
    expect(larger).toBeInstanceOf(ArrayBuffer);
    await frame(12);
    expect(given).toEqual([undefined, first, undefined, first, first]);
    expect(native.mock.calls[4]).toHaveLength(3);
  });

  it('makes event listeners through the page extension when the page has it, so their events come back through it', async () => {
    const native = vi.fn(async (cmd: string) => {
      if (cmd === 'plugin:event|listen') return 7;
      if (cmd === 'plugin:event|unlisten') return null;
      throw new Error('not carried here');
    });
    const fetch = answer(200, 'application/json', '3');
    vi.stubGlobal('fetch', fetch);
    vi.stubGlobal('__VELMORA_NATIVE__', native);
    await expect(invoke('plugin:event|listen', { event: 'clock' })).resolves.toBe(7);
    await expect(invoke('plugin:event|unlisten', { event: 'clock', eventId: 7 })).resolves.toBeNull();
    expect(native.mock.calls).toEqual([
      ['plugin:event|listen', '{"event":"clock"}'],
      ['plugin:event|unlisten', '{"event":"clock","eventId":7}'],
    ]);
    expect(fetch).not.toHaveBeenCalled();
    // Without the extension the listener is made through the scheme.
    vi.stubGlobal('__VELMORA_NATIVE__', undefined);
    await expect(invoke('plugin:event|listen', { event: 'clock' })).resolves.toBe(3);
    expect((fetch.mock.calls[0] as unknown as [string])[0]).toBe('ipc://localhost/plugin%3Aevent%7Clisten');
  });

  it('rejects with the plain error text', async () => {
    vi.stubGlobal('fetch', answer(400, 'application/json', JSON.stringify('command Set_tray not found')));
    await expect(invoke('Set_tray')).rejects.toBe('command Set_tray not found');
  });

  it('rejects with a readable text when the shell cannot be reached', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => Promise.reject(new TypeError('Load failed'))),
    );
    await expect(invoke('obs_settings')).rejects.toMatch(/could not be reached/);
  });
});
