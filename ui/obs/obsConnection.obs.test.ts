// Against a real OBS Studio: run through tests/obs/run-tests, which starts one and names it in
// VELMORA_OBS_PORT and VELMORA_OBS_PASSWORD.
import WebSocket from 'ws';
import { describe, expect, it } from 'vitest';
import { createObsConnection, listObsVideoSources, obsErrorText, obsErrorTexts, type ObsError } from './obsConnection';

const port = Number(process.env.VELMORA_OBS_PORT);
const password = process.env.VELMORA_OBS_PASSWORD ?? '';
const connector = () => createObsConnection({ WebSocket });
const failure = (promise: Promise<unknown>) =>
  promise.then(
    () => {
      throw new Error('expected a failure');
    },
    (e: unknown) => e as ObsError,
  );

describe.skipIf(!process.env.VELMORA_OBS_PORT)('the OBS connection with OBS Studio', () => {
  it('identifies with the password, lists the video sources without the sound inputs, and takes pictures of a source', async () => {
    const call = await connector()({ port, password });
    await expect(call('GetVersion')).resolves.toMatchObject({ obsWebSocketVersion: expect.stringMatching(/^5\./) });
    await call('CreateInput', {
      sceneName: 'Main',
      inputName: 'Mic',
      inputKind: 'pulse_input_capture',
      sceneItemEnabled: false,
    });
    try {
      const { inputs } = await call('GetInputList');
      expect(inputs).toContainEqual(expect.objectContaining({ inputName: 'Mic' }));
      const sources = await listObsVideoSources(call);
      expect([...sources].sort()).toEqual(['Background', 'Game']);
    } finally {
      await call('RemoveInput', { inputName: 'Mic' });
    }
    const shot = await call('GetSourceScreenshot', {
      sourceName: 'Game',
      imageFormat: 'jpg',
      imageWidth: 320,
      imageCompressionQuality: 70,
    });
    expect(shot.imageData).toMatch(/^data:image\/jpg;base64,\/9j\//);
  });

  it.each([
    ['a wrong password', `${password}x`],
    ['no password', null],
  ])('is refused by OBS with close code 4009 and the password text for %s', async (_, wrong) => {
    const error = await failure(connector()({ port, password: wrong }));
    expect(error.code).toBe(4009);
    expect(obsErrorText(error)).toBe(obsErrorTexts.password);
  });

  it('fails with close code 1006 and the reach text on a port where OBS does not listen', async () => {
    const error = await failure(connector()({ port: port + 1, password }));
    expect(error.code).toBe(1006);
    expect(obsErrorText(error)).toBe(obsErrorTexts.unreachable);
  });

  it("fails a request OBS refuses with OBS's status code, and keeps the connection", async () => {
    const connect = connector();
    const call = await connect({ port, password });
    const error = await failure(
      call('GetSourceScreenshot', { sourceName: 'Nowhere', imageFormat: 'jpg', imageWidth: 320 }),
    );
    expect(error.code).toBe(600);
    expect(obsErrorText(error)).toBe(obsErrorTexts.other);
    await expect(call('GetVersion')).resolves.toBeTruthy();
    expect(await connect({ port, password })).toBeTypeOf('function');
  });
});
