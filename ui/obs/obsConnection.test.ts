import WebSocket from 'ws';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { startFakeObs, type FakeObs } from '../../tests/obs/fakeObs';
import { fakeClock, settle } from '../cloud/testSupport';
import {
  createObsConnection,
  listObsVideoSources,
  ObsError,
  obsErrorText,
  obsErrorTexts,
  obsFailure,
  type ObsConnectionOptions,
  type ObsSocket,
} from './obsConnection';

let fake: FakeObs;
let others: FakeObs[] = [];

beforeEach(async () => {
  fake = await startFakeObs({ password: 'secret' });
});

afterEach(async () => {
  await Promise.all([fake, ...others].map((f) => f.stop()));
  others = [];
});

const connector = (options: ObsConnectionOptions = {}) => createObsConnection({ WebSocket, ...options });
const settings = (password: string | null = 'secret', port = fake.port) => ({ port, password });
const failure = (promise: Promise<unknown>) =>
  promise.then(
    () => {
      throw new Error('expected a failure');
    },
    (e: unknown) => e as ObsError,
  );

describe('connectObs', () => {
  it.each([
    ['a password OBS asks for is sent as the protocol asks', 'secret', ['authentication', 'rpcVersion']],
    ['a password OBS does not ask for is not sent', null, ['rpcVersion']],
  ])('identifies with rpcVersion 1 over obswebsocket.json: %s', async (_, required, keys) => {
    await fake.configure({ password: required });
    const call = await connector()(settings('secret'));
    await expect(call('GetVersion')).resolves.toMatchObject({ obsWebSocketVersion: '5.1.0' });
    const connected = await fake.waitFor((e) => e.event === 'connected');
    const identify = await fake.waitFor((e) => e.event === 'identify');
    expect(connected).toMatchObject({ protocols: ['obswebsocket.json'] });
    expect(identify.event === 'identify' && Object.keys(identify.d).sort()).toEqual(keys);
    expect(identify).toMatchObject({ d: { rpcVersion: 1 } });
  });

  it.each([
    ['a wrong password', 'wrong'],
    ['no password', null],
  ])('fails with close code 4009 and the password text for %s', async (_, password) => {
    const error = await failure(connector()(settings(password)));
    expect(error.code).toBe(4009);
    expect(obsErrorText(error)).toBe(obsErrorTexts.password);
  });

  it('fails with close code 1006 and the reach text when nothing listens on the port', async () => {
    await fake.quit();
    const error = await failure(connector()(settings()));
    expect(error.code).toBe(1006);
    expect(obsErrorText(error)).toBe(obsErrorTexts.unreachable);
  });

  it('gives callers with the same settings one connection, made once and kept', async () => {
    const connect = connector();
    const calls = await Promise.all([connect(settings()), connect(settings()), connect(settings())]);
    await Promise.all(calls.map((call) => call('GetVersion')));
    await (
      await connect(settings())
    )('GetVersion');
    expect((await fake.state()).connections).toBe(1);
  });

  it('closes the connection of the old settings before opening one with the new, and calls on the old one fail', async () => {
    await fake.configure({ password: null });
    const log: string[] = [];
    class Logged extends WebSocket {
      readonly n = log.filter((line) => line.startsWith('open')).length + 1;
      constructor(url: string, protocol: string) {
        super(url, protocol);
        log.push(`open ${this.n} ${url}`);
      }
      override close() {
        log.push(`close ${this.n}`);
        super.close();
      }
    }
    const connect = connector({ WebSocket: Logged });
    const old = await connect(settings('first'));
    const current = await connect(settings('second'));
    const url = `ws://127.0.0.1:${fake.port}`;
    expect(log.slice(0, 3)).toEqual([`open 1 ${url}`, 'close 1', `open 2 ${url}`]);
    expect((await failure(old('GetVersion'))).code).toBe(obsFailure.notConnected);
    await expect(current('GetVersion')).resolves.toBeTruthy();
    expect(log).not.toContain('close 2');
  });

  it('lets a newer attempt decide: an older one that succeeds afterwards is closed and not kept', async () => {
    const slow = await startFakeObs({ password: null, hello: false });
    others.push(slow);
    const connect = connector();
    const older = failure(connect({ port: slow.port, password: null }));
    await slow.waitFor((e) => e.event === 'connected');
    const newer = await connect(settings());
    await slow.greet();
    expect((await older).code).toBe(obsFailure.notConnected);
    await slow.waitFor((e) => e.event === 'closed' && e.by === 'client');
    await (
      await connect(settings())
    )('GetVersion');
    await newer('GetVersion');
    expect((await fake.state()).connections).toBe(1);
  });

  it('matches answers to requests in flight by id, and fails a refused request with OBS status code and comment', async () => {
    await fake.configure({ requests: { GetSourceScreenshot: 'hold' } });
    const call = await connector()(settings());
    const picture = call('GetSourceScreenshot', {
      sourceName: 'Scene',
      imageFormat: 'jpg',
      imageWidth: 320,
      imageCompressionQuality: 70,
    });
    await expect(call('GetVersion')).resolves.toMatchObject({ rpcVersion: 1 });
    const refused = await failure(call('GetInputSettings', { inputName: 'Nowhere' }));
    expect([refused.code, refused.message]).toEqual([600, 'No source was found by the name of `Nowhere`.']);
    expect(obsErrorText(refused)).toBe(obsErrorTexts.other);
    await fake.release();
    await expect(picture).resolves.toMatchObject({ imageData: expect.stringMatching(/^data:image\/jpg;base64,/) });
    const ids = (await fake.requests()).map((r) => r.requestId);
    expect(new Set(ids).size).toBe(ids.length);
  });

  it('fails a request in flight when OBS quits, fails each new attempt with 1006 until OBS is back', async () => {
    await fake.configure({ requests: { GetSourceScreenshot: 'hang' } });
    const connect = connector();
    const call = await connect(settings());
    const picture = failure(call('GetSourceScreenshot', { sourceName: 'Scene' }));
    await fake.waitFor((e) => e.event === 'request');
    await fake.quit();
    expect((await picture).code).toBe(1006);
    expect((await failure(connect(settings()))).code).toBe(1006);
    await fake.start();
    await expect((await connect(settings()))('GetVersion')).resolves.toBeTruthy();
  });

  it.each([
    ['the handshake', { identified: false }, 'identify'],
    ['a request', { requests: { GetVersion: 'hang' as const } }, 'request'],
  ])('gives up on %s after 5 s without an answer, and connects afresh on the next use', async (_, config, seen) => {
    await fake.configure(config);
    const time = fakeClock();
    const connect = connector({ clock: time.clock });
    const outcome = failure(connect(settings()).then((call) => call('GetVersion')));
    await fake.waitFor((e) => e.event === seen);
    await time.advance(4900);
    await settle();
    expect(fake.events.some((e) => e.event === 'closed')).toBe(false);
    await time.advance(100);
    const error = await outcome;
    expect(error.code).toBe(obsFailure.timedOut);
    expect(obsErrorText(error)).toBe(obsErrorTexts.other);
    await fake.waitFor((e) => e.event === 'closed' && e.conn === 1);
    await fake.configure({ identified: true, requests: { GetVersion: 'answer' } });
    await expect((await connect(settings()))('GetVersion')).resolves.toBeTruthy();
    expect((await fake.state()).connections).toBe(2);
  });
});

// A socket that opens at once with the subprotocol it is given, for what a real server and the
// `ws` client cannot show: a page's WebSocket accepts a server that names no subprotocol.
function socketAnswering(protocol: string) {
  return class implements ObsSocket {
    readonly protocol = protocol;
    onopen: unknown = null;
    onmessage: unknown = null;
    onclose: unknown = null;
    onerror: unknown = null;
    closed = false;
    constructor() {
      setTimeout(() => typeof this.onopen === 'function' && this.onopen());
    }
    send() {}
    close() {
      this.closed = true;
    }
  };
}

describe('connectObs refuses', () => {
  it.each([
    ['no subprotocol', ''],
    ['another subprotocol', 'obswebsocket.msgpack'],
  ])('a server that answers with %s (code -1)', async (_, protocol) => {
    const error = await failure(connector({ WebSocket: socketAnswering(protocol) })(settings()));
    expect(error.code).toBe(obsFailure.protocol);
    expect(obsErrorText(error)).toBe(obsErrorTexts.other);
  });

  it.each([
    ['Identified from a server that never sent Hello', [{ op: 2, d: { negotiatedRpcVersion: 1 } }]],
    [
      'Identified before the Identify it would answer went out',
      [
        { op: 0, d: { obsWebSocketVersion: '5.1.0', rpcVersion: 1, authentication: { salt: 's', challenge: 'c' } } },
        { op: 2, d: { negotiatedRpcVersion: 1 } },
      ],
    ],
  ])('%s, with the talk text, and closes the connection', async (_, messages) => {
    await fake.configure({ hello: false, identified: false });
    const connect = connector();
    const outcome = failure(connect(settings()));
    await fake.waitFor((e) => e.event === 'connected');
    await fake.send(messages);
    const error = await outcome;
    expect(error.code).toBe(obsFailure.protocol);
    expect(obsErrorText(error)).toBe(obsErrorTexts.other);
    await fake.waitFor((e) => e.event === 'closed' && e.by === 'client');
    // In order, the same server is taken.
    await fake.configure({ hello: true, identified: true });
    await expect((await connect(settings()))('GetVersion')).resolves.toBeTruthy();
  });

  describe.each(['utf8', 'reserved', 'masked'] as const)('a frame that breaks the protocol (%s)', (how) => {
    it('while connecting, with the talk text', async () => {
      await fake.configure({ hello: false });
      const outcome = failure(connector()(settings()));
      await fake.waitFor((e) => e.event === 'connected');
      await fake.garble(how);
      const error = await outcome;
      expect(error.code).toBe(obsFailure.protocol);
      expect(obsErrorText(error)).toBe(obsErrorTexts.other);
    });

    it('while a request waits, with the talk text, and the next use connects afresh', async () => {
      await fake.configure({ requests: { GetVersion: 'hang' } });
      const connect = connector();
      const waiting = failure((await connect(settings()))('GetVersion'));
      await fake.waitFor((e) => e.event === 'request');
      await fake.garble(how);
      expect(obsErrorText(await waiting)).toBe(obsErrorTexts.other);
      await fake.configure({ requests: { GetVersion: 'answer' } });
      await expect((await connect(settings()))('GetVersion')).resolves.toBeTruthy();
    });
  });

  it('a port the page cannot open a WebSocket to, with the reach text', async () => {
    class Refusing extends socketAnswering('') {
      constructor() {
        super();
        throw new SyntaxError('The URL is invalid.');
      }
    }
    const error = await failure(connector({ WebSocket: Refusing })(settings(null, 70000)));
    expect(error.code).toBe(1006);
    expect(obsErrorText(error)).toBe(obsErrorTexts.unreachable);
  });
});

describe('obsErrorText', () => {
  it.each([
    [new ObsError(4009, 'Authentication failed.'), obsErrorTexts.password],
    [{ code: 4009 }, obsErrorTexts.password],
    [new ObsError(1006, 'OBS closed the connection (1006).'), obsErrorTexts.unreachable],
    [new Error('connect ECONNREFUSED 127.0.0.1:4455'), obsErrorTexts.unreachable],
    [new Error('Failed to connect'), obsErrorTexts.unreachable],
    [new Error('websocket is not open'), obsErrorTexts.unreachable],
    [new ObsError(605, 'Your specified input kind is not supported by OBS.'), obsErrorTexts.other],
    [new ObsError(obsFailure.notConnected, 'Not connected to OBS.'), obsErrorTexts.other],
    ['ECONNREFUSED', obsErrorTexts.other],
    [null, obsErrorTexts.other],
  ])('%o reads as %s', (error, text) => {
    expect(obsErrorText(error)).toBe(text);
  });
});

describe('listObsVideoSources', () => {
  it("lists every input that is not a sound input, in OBS's order", async () => {
    for (const [inputName, inputKind] of [
      ['Window Capture', 'window_capture'],
      ['Desktop Audio', 'pulse_output_capture'],
      ['Overlay', 'browser_source'],
      ['Camera', 'av_capture_input'],
      ['Mic', 'coreaudio_input_capture'],
      ['Line In', 'WASAPI_input_capture'],
      ['Drums', 'jack_output_capture'],
    ]) {
      await fake.addInput({ inputName, inputKind });
    }
    const call = await connector()(settings());
    await expect(listObsVideoSources(call)).resolves.toEqual(['Window Capture', 'Overlay', 'Camera']);
    expect((await fake.requests()).at(-1)).not.toHaveProperty('requestData');
  });
});
