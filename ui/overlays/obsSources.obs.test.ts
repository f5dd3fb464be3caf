// Against a real OBS Studio: run through tests/obs/run-tests, which starts one and names it in
// VELMORA_OBS_PORT and VELMORA_OBS_PASSWORD.
import WebSocket from 'ws';
import { describe, expect, it } from 'vitest';
import { createObsConnection, type ObsError } from '../obs/obsConnection';
import { findOverlaySource, placeOverlaySource, resizeOverlaySource } from './obsSources';
import { overlaysTexts, placementFailureText } from './overlayOperations';
import { obsSourceSize, overlayLink } from './overlayRecords';

const port = Number(process.env.VELMORA_OBS_PORT);
const password = process.env.VELMORA_OBS_PASSWORD ?? '';
const overlay = {
  id: '3f2a9c1e-0000-4000-8000-000000000001',
  name: 'Main',
  url: overlayLink('tok1', 'http://127.0.0.1:54321'),
};

describe.skipIf(!process.env.VELMORA_OBS_PORT)('overlay browser sources in OBS Studio', () => {
  it('places an overlay as a browser source, or tells the user when this OBS has none', async () => {
    const call = await createObsConnection({ WebSocket })({ port, password });
    // Sound inputs come and go with the sound server (there is none here); what counts is that
    // nothing else appears.
    const notSound = (inputs: unknown) =>
      (inputs as { inputKind: string }[]).filter((i) => !/_(input|output)_capture$/.test(i.inputKind));
    const before = notSound((await call('GetInputList')).inputs);
    const { inputKinds } = await call('GetInputKindList');
    const size = obsSourceSize({ width: 640, height: 200 })!;

    if (Array.isArray(inputKinds) && inputKinds.includes('browser_source')) {
      await expect(placeOverlaySource(call, { ...overlay, ...size })).resolves.toBe('added');
      await expect(placeOverlaySource(call, { ...overlay, ...size })).resolves.toBe('updated');
      await expect(resizeOverlaySource(call, overlay.id, { width: 716, height: 208 })).resolves.toBe(true);
      await call('RemoveInput', { inputName: (await findOverlaySource(call, overlay.id))! });
      return;
    }
    // Debian's OBS is built without browser sources: "Add to OBS" then says so, and what to install.
    const error = (await placeOverlaySource(call, { ...overlay, ...size }).catch((e: unknown) => e)) as ObsError;
    expect(error.code).toBe(605);
    expect(placementFailureText(error)).toBe(overlaysTexts.noBrowserSource);
    await expect(findOverlaySource(call, overlay.id)).resolves.toBeNull();
    await expect(resizeOverlaySource(call, overlay.id, { width: 716, height: 208 })).resolves.toBe(false);
    expect(notSound((await call('GetInputList')).inputs)).toEqual(before);
  });
});
