import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../shell/ipc';
import {
  captureAllowed,
  grabPicture,
  listCaptureTargets,
  obsScreenshot,
  openCaptureSettings,
  PictureKeeper,
  readScreenText,
  screenFrame,
  screenPicture,
} from './captureClient';
import { fakeSurface, shellPicture, testPicture, testPictureBytes } from './pictureFakes.testdata';
import { cropPicture, pictureAspect, pictureBlob, swapPictureSurface } from './pictures';

vi.mock('../shell/ipc', () => ({ invoke: vi.fn(), reuseFrameMemory: vi.fn() }));
const shell = vi.mocked(invoke);

let restore: () => void;
beforeEach(() => {
  shell.mockReset();
  restore = swapPictureSurface(fakeSurface());
});
afterEach(() => restore());

describe('screen pictures', () => {
  it('asks the shell for a 320-wide frame as a JPEG, which is the picture', async () => {
    shell.mockResolvedValueOnce(shellPicture(320, 180, () => [200, 10, 20]));
    const picture = await screenPicture('window:7', 'Game — Route 1');
    expect(shell).toHaveBeenCalledWith('capture_frame', {
      id: 'window:7',
      label: 'Game — Route 1',
      width: 320,
      jpeg: true,
      stamp: true,
    });
    expect(pictureBlob(picture)).toEqual({
      type: 'image/jpeg',
      bytes: testPictureBytes(320, 180, () => [200, 10, 20]),
    });
    expect(await pictureAspect(picture)).toBeCloseTo(320 / 180);
    expect(Array.from(await cropPicture(picture, { x: 0.5, y: 0.5, w: 0.1, h: 0.1 }, { width: 1, height: 1 }))).toEqual(
      [200, 10, 20],
    );
  });

  it('gives a frame’s pixels and a JPEG of its own, which outlives the frame’s memory', async () => {
    const answer = shellPicture(2, 1, (x) => (x === 0 ? [1, 2, 3] : [4, 5, 6]));
    shell.mockResolvedValueOnce(new Uint8Array(answer));
    const frame = await screenFrame('window:7', null);
    expect([frame.width, frame.height, Array.from(frame.rgba)]).toEqual([2, 1, [1, 2, 3, 255, 4, 5, 6, 255]]);
    expect(frame.jpeg.bytes.buffer).not.toBe(answer);
    new Uint8Array(answer).fill(0); // the memory goes to the next frame
    expect(frame.jpeg.bytes).toEqual(testPictureBytes(2, 1, (x) => (x === 0 ? [1, 2, 3] : [4, 5, 6])));
  });

  it('reads the stamp that ends a window’s frame, and none where the shell could not stamp it', async () => {
    const colour = () => [9, 8, 7] as const;
    shell.mockResolvedValueOnce(shellPicture(3, 2, () => [...colour()], { slot: 4, count: 2 ** 40 + 3 }));
    const stamped = await screenFrame('window:7', 'Game — Route 1');
    expect(stamped.stamp).toEqual({ slot: 4, count: 2 ** 40 + 3 });
    expect(stamped.jpeg.bytes).toEqual(testPictureBytes(3, 2, () => [...colour()]));
    shell.mockResolvedValueOnce(shellPicture(3, 2, () => [...colour()]));
    const display = await screenFrame('display:1', null);
    expect(display.stamp).toBeUndefined();
    expect(display.jpeg.bytes).toEqual(testPictureBytes(3, 2, () => [...colour()]));
  });

  it.each([
    ['shorter than its header says', shellPicture(4, 2, () => [0, 0, 0]).slice(0, 20)],
    ['without its JPEG', shellPicture(4, 2, () => [0, 0, 0]).slice(0, 8 + 4 * 2 * 4)],
    ['of no size', shellPicture(0, 0, () => [0, 0, 0])],
    ['that is no bytes', 'frame'],
  ])('refuses a frame %s', async (_, answer) => {
    shell.mockResolvedValueOnce(answer);
    await expect(screenPicture('display:1', null)).rejects.toThrow('incomplete');
  });

  it('passes a failure of the shell on as it came', async () => {
    shell.mockRejectedValueOnce("That window isn't open.");
    await expect(grabPicture({ kind: 'screen', source: 'window:3', label: null })).rejects.toBe(
      "That window isn't open.",
    );
  });

  it('asks OBS for a 320-wide JPEG of the source and keeps its "image/jpg" data URL readable', async () => {
    const data = testPicture(4, 3, () => [1, 2, 3], 'image/jpg');
    const call = vi.fn(async () => ({ imageData: data }));
    const picture = await grabPicture({ kind: 'obs', source: 'Game capture', label: null }, async () => call);
    expect(call).toHaveBeenCalledWith('GetSourceScreenshot', {
      sourceName: 'Game capture',
      imageFormat: 'jpg',
      imageWidth: 320,
      imageCompressionQuality: 70,
    });
    expect(picture).toBe(data);
    expect(pictureBlob(picture).type).toBe('image/jpeg');
    await expect(obsScreenshot(async () => ({}), 'Game')).rejects.toThrow('without a picture');
  });
});

describe('decoding a picture', () => {
  it.each([
    ['data:image/png;base64,AAEC', 'image/png', [0, 1, 2]],
    ['data:image/jpeg;name=x.jpg;base64,AAEC\r\nAw==', 'image/jpeg', [0, 1, 2, 3]],
    ['DATA:IMAGE/JPG;BASE64,AAEC', 'image/jpeg', [0, 1, 2]],
  ])('%s', (url, type, bytes) => {
    const blob = pictureBlob(url);
    expect(blob.type).toBe(type);
    expect(Array.from(blob.bytes)).toEqual(bytes);
  });

  it.each([
    '',
    'https://example.com/a.jpg',
    'data:image/png,AAEC',
    'data:;base64,AAEC',
    'data:image/png;base64,AA$C',
    'data:image/png;base64,A',
  ])('refuses %j', (url) => {
    expect(() => pictureBlob(url)).toThrow('not a base64 data URL');
  });

  it('fails with "no canvas" where there is no page to draw on', async () => {
    restore();
    await expect(
      cropPicture(
        testPicture(2, 2, () => [0, 0, 0]),
        { x: 0, y: 0, w: 1, h: 1 },
      ),
    ).rejects.toThrow('no canvas');
    restore = swapPictureSurface(fakeSurface());
  });
});

describe('reading the text', () => {
  it('sends the picture’s bytes as bytes and keeps the lines that are not blank, in order', async () => {
    shell.mockResolvedValueOnce([
      { text: 'Wild PIDGEY appeared!', x: 0.1, y: 0.7, w: 0.5, h: 0.1, confidence: 0.9 },
      { text: '', x: 0, y: 0, w: 0.1, h: 0.1, confidence: 0.5 },
      { text: '   ', x: 0, y: 0, w: 0.1, h: 0.1, confidence: 0.5 },
      { text: 'PIDGEY', x: 0.05, y: 0.1, w: 0.2, h: 0.07, confidence: 0.8 },
    ]);
    const lines = await readScreenText('data:image/jpeg;base64,AAEC');
    const sent = shell.mock.calls[0];
    expect(sent[0]).toBe('read_text');
    expect((sent[1] as { picture: unknown }).picture).toBeInstanceOf(Uint8Array);
    expect(Array.from((sent[1] as { picture: Uint8Array }).picture)).toEqual([0, 1, 2]);
    expect(lines).toEqual([
      { text: 'Wild PIDGEY appeared!', box: { x: 0.1, y: 0.7, w: 0.5, h: 0.1 }, confidence: 0.9 },
      { text: 'PIDGEY', box: { x: 0.05, y: 0.1, w: 0.2, h: 0.07 }, confidence: 0.8 },
    ]);
  });

  it.each([
    ['The recogniser is not installed.', 'Reading the screen failed: The recogniser is not installed.'],
    ['reading the screen timed out', 'reading the screen timed out'],
  ])('a failure "%s" reads "%s"', async (failure, message) => {
    shell.mockRejectedValueOnce(failure);
    await expect(readScreenText('data:image/png;base64,AAEC')).rejects.toThrow(message);
  });

  it('sends encoded bytes as they are', async () => {
    shell.mockResolvedValueOnce([]);
    const bytes = new Uint8Array([255, 216, 255]);
    expect(await readScreenText({ bytes, type: 'image/jpeg' })).toEqual([]);
    expect((shell.mock.calls[0][1] as { picture: Uint8Array }).picture).toBe(bytes);
  });

  it('fails unwrapped for a picture that is not a data URL, without asking the shell', async () => {
    await expect(readScreenText('picture.png')).rejects.toThrow(/^not a base64 data URL$/);
    expect(shell).not.toHaveBeenCalled();
  });
});

describe('permission and targets', () => {
  it('answers false for any failure of capture_allowed and ignores one of open_capture_settings', async () => {
    shell.mockResolvedValueOnce(true).mockRejectedValueOnce('no display').mockRejectedValueOnce('nothing to open');
    expect(await captureAllowed(true)).toBe(true);
    expect(shell).toHaveBeenLastCalledWith('capture_allowed', { ask: true });
    expect(await captureAllowed(false)).toBe(false);
    await expect(openCaptureSettings()).resolves.toBeUndefined();
  });

  it('lists the targets, skipping entries that are not targets, and passes a failure on', async () => {
    shell
      .mockResolvedValueOnce([{ id: 'window:5', label: 'Game — Route 1' }, { id: 7 }, null])
      .mockRejectedValueOnce('X went away');
    expect(await listCaptureTargets()).toEqual([{ id: 'window:5', label: 'Game — Route 1' }]);
    await expect(listCaptureTargets()).rejects.toBe('X went away');
  });
});

describe('kept pictures', () => {
  it('gives the picture nearest in time, the earlier one on a tie, and keeps only the last 5 s', () => {
    let now = 10_000;
    const keeper = new PictureKeeper(() => now);
    expect(keeper.nearest('c1', now)).toBeNull();
    keeper.keep('c1', 'a');
    now += 200;
    keeper.keep('c1', 'b');
    keeper.keep('c2', 'other');
    expect(keeper.nearest('c1', 10_060)).toBe('a');
    expect(keeper.nearest('c1', 10_140)).toBe('b');
    expect(keeper.nearest('c1', 10_100)).toBe('a');
    now = 15_100;
    keeper.keep('c1', 'c'); // drops "a", taken 5.1 s ago
    expect(keeper.nearest('c1', 0)).toBe('b');
    keeper.forget('c1');
    expect(keeper.nearest('c1', now)).toBeNull();
    expect(keeper.nearest('c2', now)).toBe('other');
  });

  it('makes a picture kept as its bytes into a data URL only when it is asked for', () => {
    const keeper = new PictureKeeper(() => 0);
    keeper.keep('c1', { bytes: new Uint8Array([0, 1, 2]), type: 'image/jpeg' });
    const picture = keeper.nearest('c1', 0);
    expect(picture).toBe('data:image/jpeg;base64,AAEC');
    expect(keeper.nearest('c1', 0)).toBe(picture);
  });
});
