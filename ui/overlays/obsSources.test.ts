import WebSocket from 'ws';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { startFakeObs, type FakeObs } from '../../tests/obs/fakeObs';
import { createObsConnection, obsErrorText, obsErrorTexts, type ObsCall, type ObsError } from '../obs/obsConnection';
import { findOverlaySource, placeOverlaySource, resizeOverlaySource } from './obsSources';

const main = {
  id: '3f2a9c1e-0000-4000-8000-000000000001',
  name: 'Main',
  url: 'http://127.0.0.1:54321/overlay/tok1',
  width: 656,
  height: 216,
};
const mainSource = 'Velmora · Main · 3f2a';

let fake: FakeObs;
let call: ObsCall;

beforeEach(async () => {
  fake = await startFakeObs({ password: 'pw', scene: 'Live' });
  await fake.addInput({ inputName: 'Camera', inputKind: 'v4l2_input' });
  call = await createObsConnection({ WebSocket })({ port: fake.port, password: 'pw' });
});

afterEach(async () => {
  await fake.stop();
});

const inputs = async () => (await fake.state()).inputs;
const sent = async () => (await fake.requests()).map((r) => [r.requestType, r.requestData]);

describe('placeOverlaySource', () => {
  it('adds the browser source to the scene on air, then brings it up to date without changing anything else', async () => {
    await expect(placeOverlaySource(call, main)).resolves.toBe('added');
    expect(await sent()).toEqual([
      ['GetInputList', { inputKind: 'browser_source' }],
      ['GetCurrentProgramScene', undefined],
      [
        'CreateInput',
        {
          sceneName: 'Live',
          inputName: mainSource,
          inputKind: 'browser_source',
          inputSettings: { url: main.url, width: 656, height: 216 },
        },
      ],
    ]);
    const added = await inputs();
    await expect(placeOverlaySource(call, main)).resolves.toBe('updated');
    expect((await sent()).slice(3)).toEqual([
      ['GetInputList', { inputKind: 'browser_source' }],
      ['SetInputSettings', { inputName: mainSource, inputSettings: { url: main.url, width: 656, height: 216 } }],
    ]);
    expect(await inputs()).toEqual(added);
  });

  it.each([
    [
      'the overlay was renamed in the app',
      'Velmora · Main · 3f2a',
      { ...main, name: 'Corner' },
      'Velmora · Corner · 3f2a',
    ],
    ['the user renamed the source, keeping both ends', 'Velmora · my counter · 3f2a', main, mainSource],
  ])('renames the source when %s, and answers "updated"', async (_, existing, overlay, wanted) => {
    await fake.addInput({
      inputName: existing,
      inputKind: 'browser_source',
      inputSettings: { url: 'old', width: 10, height: 10, css: 'x' },
    });
    await expect(placeOverlaySource(call, overlay)).resolves.toBe('updated');
    expect((await sent()).slice(1)).toEqual([
      ['SetInputName', { inputName: existing, newInputName: wanted }],
      ['SetInputSettings', { inputName: wanted, inputSettings: { url: overlay.url, width: 656, height: 216 } }],
    ]);
    expect((await inputs()).find((i) => i.inputName === wanted)?.inputSettings).toEqual({
      url: overlay.url,
      width: 656,
      height: 216,
      css: 'x',
    });
  });

  it.each([
    ['lost the prefix', 'Main · 3f2a'],
    ['lost the ending', 'Velmora · Main'],
    ['is no browser source', mainSource.replace('Main', 'Main text')],
  ])('adds a second source when the old one %s', async (_, name) => {
    await fake.addInput({
      inputName: name,
      inputKind: name.includes('text') ? 'text_ft2_source_v2' : 'browser_source',
    });
    await expect(placeOverlaySource(call, main)).resolves.toBe('added');
    expect((await inputs()).map((i) => i.inputName)).toEqual(['Camera', name, mainSource]);
  });

  it('lets two overlays whose ids begin alike find the first such source in OBS order', async () => {
    await fake.addInput({ inputName: 'Velmora · First · 3f2a', inputKind: 'browser_source' });
    await fake.addInput({ inputName: 'Velmora · Second · 3f2a', inputKind: 'browser_source' });
    const other = { ...main, id: '3f2a0000-0000-4000-8000-000000000002' };
    await expect(findOverlaySource(call, main.id)).resolves.toBe('Velmora · First · 3f2a');
    await expect(findOverlaySource(call, other.id)).resolves.toBe('Velmora · First · 3f2a');
  });

  it("passes OBS's failure on, leaving done what was done", async () => {
    await fake.addInput({ inputName: mainSource, inputKind: 'image_source' });
    const taken = await placeOverlaySource(call, main).catch((e: ObsError) => e);
    expect(taken).toMatchObject({ code: 601 });
    expect(obsErrorText(taken)).toBe(obsErrorTexts.other);

    await fake.addInput({ inputName: 'Velmora · Old · 3f2a', inputKind: 'browser_source' });
    await fake.configure({ requests: { SetInputSettings: { fail: 600, comment: 'Gone.' } } });
    await expect(placeOverlaySource(call, { ...main, id: main.id, name: 'New' })).rejects.toMatchObject({ code: 600 });
    expect((await inputs()).map((i) => i.inputName)).toContain('Velmora · New · 3f2a');
  });

  it('reports a kind OBS lacks with the "Couldn\'t talk to OBS" text', async () => {
    await fake.configure({ kinds: ['image_source'] });
    const error = await placeOverlaySource(call, main).catch((e: ObsError) => e);
    expect(error).toMatchObject({ code: 605 });
    expect(obsErrorText(error)).toBe(obsErrorTexts.other);
  });
});

describe('resizeOverlaySource', () => {
  it('answers false when OBS has no source of the overlay', async () => {
    await expect(resizeOverlaySource(call, main.id, { width: 716, height: 208 })).resolves.toBe(false);
    expect(await sent()).toEqual([['GetInputList', { inputKind: 'browser_source' }]]);
  });

  it('sends only the width and height, so the link and the rest stay', async () => {
    await fake.addInput({
      inputName: mainSource,
      inputKind: 'browser_source',
      inputSettings: { url: main.url, width: 656, height: 216, fps: 30 },
    });
    await expect(resizeOverlaySource(call, main.id, { width: 716, height: 208 })).resolves.toBe(true);
    expect((await sent()).at(-1)).toEqual([
      'SetInputSettings',
      { inputName: mainSource, inputSettings: { width: 716, height: 208 } },
    ]);
    expect((await inputs()).at(-1)?.inputSettings).toEqual({ url: main.url, width: 716, height: 208, fps: 30 });
  });
});
