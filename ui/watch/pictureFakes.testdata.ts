// Pictures for tests that have no canvas: a picture is a data URL whose bytes are a tiny raw
// format ("TPIC", width and height as 16-bit little-endian numbers, then RGB rows), and a drawing
// surface that encodes and cuts that format (nearest-pixel scaling) in place of the page's canvas.
import { pictureBlob, type DecodedPicture, type Picture, type PictureSurface } from './pictures';
import type { Box } from '../hunts/watchSettings';

export type Rgb = readonly [number, number, number];

const magic = [0x54, 0x50, 0x49, 0x43];

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

/** A test picture of the given size, each pixel coloured by `colour`. */
export function testPicture(
  width: number,
  height: number,
  colour: (x: number, y: number) => Rgb,
  type = 'image/jpeg',
): Picture {
  const bytes = new Uint8Array(8 + width * height * 3);
  bytes.set(magic, 0);
  bytes[4] = width & 0xff;
  bytes[5] = width >> 8;
  bytes[6] = height & 0xff;
  bytes[7] = height >> 8;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) bytes.set(colour(x, y), 8 + 3 * (y * width + x));
  }
  return `data:${type};base64,${toBase64(bytes)}`;
}

/** The bytes of a test picture. */
export const testPictureBytes = (width: number, height: number, colour: (x: number, y: number) => Rgb): Uint8Array =>
  pictureBlob(testPicture(width, height, colour)).bytes;

/**
 * What the shell answers for a picture of a window or display (capture_frame with `jpeg` and
 * `stamp`): the size, the picture's pixels as RGBA, the picture (here a test picture, not a
 * JPEG), then the frame's stamp (none by default).
 */
export function shellPicture(
  width: number,
  height: number,
  colour: (x: number, y: number) => Rgb,
  stamp: { slot: number; count: number } | null = null,
): ArrayBuffer {
  const picture = testPictureBytes(width, height, colour);
  const pictureAt = 8 + width * height * 4;
  const bytes = new Uint8Array(pictureAt + picture.length + 12);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, width, true);
  view.setUint32(4, height, true);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) bytes.set([...colour(x, y), 255], 8 + 4 * (y * width + x));
  }
  bytes.set(picture, pictureAt);
  const stampAt = pictureAt + picture.length;
  view.setUint32(stampAt, stamp ? stamp.slot : 0xffffffff, true);
  view.setBigUint64(stampAt + 4, BigInt(stamp ? stamp.count : 0), true);
  return bytes.buffer;
}

/** A picture of one colour, with a box of the picture in another. */
export function boxPicture(
  background: Rgb,
  box: Box | null = null,
  inside: Rgb = background,
  width = 32,
  height = 18,
): Picture {
  return testPicture(width, height, (x, y) => {
    const fx = (x + 0.5) / width;
    const fy = (y + 0.5) / height;
    const within = box !== null && fx >= box.x && fx < box.x + box.w && fy >= box.y && fy < box.y + box.h;
    return within ? inside : background;
  });
}

/** A crop's bytes filled with one colour. */
export function solidGrid(colour: Rgb, pixels = 48 * 27): Uint8Array {
  const bytes = new Uint8Array(pixels * 3);
  for (let p = 0; p < pixels; p++) bytes.set(colour, 3 * p);
  return bytes;
}

export interface FakeSurface extends PictureSurface {
  decoded: number;
  closed: number;
}

/** Nearest-pixel crop of an RGB(A) picture. */
function nearestCrop(
  pixel: (x: number, y: number) => ArrayLike<number>,
  width: number,
  height: number,
  box: Box,
  size: { width: number; height: number },
): Uint8Array {
  const out = new Uint8Array(size.width * size.height * 3);
  for (let j = 0; j < size.height; j++) {
    for (let i = 0; i < size.width; i++) {
      const x = Math.min(width - 1, Math.floor((box.x + ((i + 0.5) / size.width) * box.w) * width));
      const y = Math.min(height - 1, Math.floor((box.y + ((j + 0.5) / size.height) * box.h) * height));
      const p = pixel(x, y);
      out.set([p[0], p[1], p[2]], 3 * (j * size.width + i));
    }
  }
  return out;
}

/** A drawing surface over the test format. */
export function fakeSurface(): FakeSurface {
  const surface: FakeSurface = {
    decoded: 0,
    closed: 0,
    async decode(_picture, blob) {
      const b = blob().bytes;
      if (b.length < 8 || magic.some((m, i) => b[i] !== m)) throw new Error('not a test picture');
      const width = b[4] | (b[5] << 8);
      const height = b[6] | (b[7] << 8);
      surface.decoded++;
      const decoded: DecodedPicture = {
        width,
        height,
        crop: (box, size) => nearestCrop((x, y) => b.subarray(8 + 3 * (y * width + x)), width, height, box, size),
        close: () => void surface.closed++,
      };
      return decoded;
    },
  };
  return surface;
}
