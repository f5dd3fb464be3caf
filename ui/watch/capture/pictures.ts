// Pictures as the web layer passes them around: image data URLs, the JPEG the shell makes of a
// screen frame or the data URL OBS answers. Here they are decoded, measured and cut into the
// small RGB crops that region matching and the shiny watch compare. Crops are cut in plain
// script from a picture's decoded pixels, as the page's canvas scales one picture onto another
// (bilinear); the canvas itself only decodes a data URL, which the page's security policy lets
// no fetch read, into pixels.
import { regionGrid, type Box } from '../../model/watchSettings';

/** An image as a base64 data URL. */
export type Picture = string;

/** A picture's encoded bytes and their MIME type. */
export interface PictureBlob {
  bytes: Uint8Array;
  type: string;
}

export interface CropSize {
  width: number;
  height: number;
}

/** A picture's decoded pixels: RGBA rows, 4 bytes a pixel, every pixel opaque. */
export interface PicturePixels {
  readonly rgba: ArrayLike<number>;
  readonly width: number;
  readonly height: number;
}

/** A decoded picture, ready to be cut; `close` gives its memory back. */
export interface DecodedPicture {
  readonly width: number;
  readonly height: number;
  /** The box of the picture scaled to `size`, as RGB bytes (3 a pixel, row by row). */
  crop(box: Box, size: CropSize): Uint8Array;
  close(): void;
}

/** What pictures are decoded with: the page's canvas, or a stand-in in tests. */
export interface PictureSurface {
  /** Decodes a picture (a base64 data URL, whose bytes and type `blob` gives) to be cut. */
  decode(picture: Picture, blob: () => PictureBlob): Promise<DecodedPicture>;
}

export const pictureTexts = {
  notDataUrl: 'not a base64 data URL',
  noCanvas: 'no canvas',
} as const;

/** A crop of the whole picture. */
export const wholePicture: Box = { x: 0, y: 0, w: 1, h: 1 };

const dataUrl = /^data:([^;,\s]+)((?:;[^;,]*)*);base64,([\s\S]*)$/i;
const base64Letters = /^[A-Za-z0-9+/]*={0,2}$/;
const whiteSpace = /\s+/g;

/** The bytes and type of a base64 data URL; fails with "not a base64 data URL" for anything else. */
export function pictureBlob(picture: Picture): PictureBlob {
  const parts = typeof picture === 'string' ? dataUrl.exec(picture) : null;
  if (!parts) throw new Error(pictureTexts.notDataUrl);
  const type = parts[1].toLowerCase() === 'image/jpg' ? 'image/jpeg' : parts[1].toLowerCase();
  const data = parts[3].replace(whiteSpace, '');
  if (!base64Letters.test(data) || data.length % 4 === 1) throw new Error(pictureTexts.notDataUrl);
  let binary: string;
  try {
    binary = atob(data);
  } catch {
    throw new Error(pictureTexts.notDataUrl);
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return { bytes, type };
}

type Base64Encoder = { toBase64?: () => string };

/** The base64 of some bytes. */
function base64Of(bytes: Uint8Array): string {
  const native = (bytes as unknown as Base64Encoder).toBase64;
  if (native) return native.call(bytes);
  let binary = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  return btoa(binary);
}

/** Encoded picture bytes as a data URL. */
export function pictureDataUrl(blob: PictureBlob): Picture {
  return `data:${blob.type};base64,${base64Of(blob.bytes)}`;
}

/**
 * The first and last pixel a box's edges reach along one side of a picture `size` pixels long,
 * as the canvas takes them: the box's edges in single precision, rounded outwards, within the
 * picture.
 */
function pixelSpan(start: number, length: number, size: number): [number, number] {
  const from = Math.fround(start * size);
  const to = Math.fround(from + Math.fround(length * size));
  return [Math.min(size - 1, Math.max(0, Math.floor(from))), Math.min(size - 1, Math.max(0, Math.ceil(to) - 1))];
}

/**
 * The box of the pixels scaled to `size`, as RGB bytes, as the page's canvas draws a part of one
 * picture onto another with its default smoothing: bilinear, each crop pixel sampled at its
 * centre from the four source pixels around that point, none of them taken from outside the box
 * (nearer the box's edge than half a pixel, the edge pixels stand for what lies beyond).
 */
export function cropPixels(pixels: PicturePixels, box: Box, size: CropSize): Uint8Array {
  const { rgba, width, height } = pixels;
  const out = new Uint8Array(size.width * size.height * 3);
  const [left, right] = pixelSpan(box.x, box.w, width);
  const [top, bottom] = pixelSpan(box.y, box.h, height);
  // Per crop column: the offsets of its two source columns and the weight of the second.
  const columns = new Int32Array(2 * size.width);
  const across = new Float64Array(size.width);
  const stepX = (box.w * width) / size.width;
  for (let i = 0; i < size.width; i++) {
    const sx = box.x * width + (i + 0.5) * stepX - 0.5;
    const x0 = Math.floor(sx);
    across[i] = sx - x0;
    columns[2 * i] = 4 * Math.min(right, Math.max(left, x0));
    columns[2 * i + 1] = 4 * Math.min(right, Math.max(left, x0 + 1));
  }
  const stepY = (box.h * height) / size.height;
  const row = 4 * width;
  let o = 0;
  for (let j = 0; j < size.height; j++) {
    const sy = box.y * height + (j + 0.5) * stepY - 0.5;
    const y0 = Math.floor(sy);
    const fy = sy - y0;
    const upperRow = row * Math.min(bottom, Math.max(top, y0));
    const lowerRow = row * Math.min(bottom, Math.max(top, y0 + 1));
    for (let i = 0; i < size.width; i++) {
      const fx = across[i];
      const a = upperRow + columns[2 * i];
      const b = upperRow + columns[2 * i + 1];
      const c = lowerRow + columns[2 * i];
      const d = lowerRow + columns[2 * i + 1];
      for (let k = 0; k < 3; k++) {
        const upper = rgba[a + k] + (rgba[b + k] - rgba[a + k]) * fx;
        const lower = rgba[c + k] + (rgba[d + k] - rgba[c + k]) * fx;
        out[o++] = Math.round(upper + (lower - upper) * fy);
      }
    }
  }
  return out;
}

/** Pixels ready to be cut; nothing to give back. */
export function decodedPixels(pixels: PicturePixels): DecodedPicture {
  return {
    width: pixels.width,
    height: pixels.height,
    crop: (box, size) => cropPixels(pixels, box, size),
    close: () => {},
  };
}

// The page's canvas decodes a data URL: an image element decodes it, all within the page (made
// from a Blob, as an image bitmap, it went through WebKit's other processes and cost about twice
// the CPU), and one shared canvas of the picture's own size hands its pixels back unscaled. The
// canvas is sized, drawn and read with no wait in between, so pictures decoded for several
// consoles never see each other's pixels.
let decodeCanvas: { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D } | null = null;

function pageCanvas(): { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D } {
  if (decodeCanvas) return decodeCanvas;
  if (typeof document === 'undefined') throw new Error(pictureTexts.noCanvas);
  const canvas = document.createElement('canvas');
  const context = canvas.getContext('2d', { willReadFrequently: true });
  if (!context) throw new Error(pictureTexts.noCanvas);
  decodeCanvas = { canvas, context };
  return decodeCanvas;
}

export const canvasSurface: PictureSurface = {
  async decode(picture) {
    if (typeof document === 'undefined') throw new Error(pictureTexts.noCanvas);
    const image = new Image();
    image.src = picture;
    await image.decode();
    const { canvas, context } = pageCanvas();
    const width = image.naturalWidth;
    const height = image.naturalHeight;
    // Setting the size clears the canvas.
    canvas.width = width;
    canvas.height = height;
    context.drawImage(image, 0, 0);
    return decodedPixels({ rgba: context.getImageData(0, 0, width, height).data, width, height });
  },
};

let surface: PictureSurface = canvasSurface;

/** The surface pictures are decoded with now. */
export function pictureSurface(): PictureSurface {
  return surface;
}

/** Decodes pictures with another surface (tests); answers the function that puts the old one back. */
export function swapPictureSurface(next: PictureSurface): () => void {
  const before = surface;
  surface = next;
  return () => {
    surface = before;
  };
}

/** Decodes a picture, lets `read` read it, and always gives the decoded picture's memory back. */
export async function withDecoded<T>(picture: Picture, read: (decoded: DecodedPicture) => T): Promise<T> {
  const blob = pictureBlob(picture);
  const decoded = await surface.decode(picture, () => blob);
  try {
    return read(decoded);
  } finally {
    decoded.close();
  }
}

/** The box of the picture scaled to `size` (48 × 27 unless given), as RGB bytes. */
export function cropPicture(picture: Picture, box: Box, size: CropSize = regionGrid): Promise<Uint8Array> {
  return withDecoded(picture, (decoded) => decoded.crop(box, size));
}

/** The picture's width over its height. */
export function pictureAspect(picture: Picture): Promise<number> {
  return withDecoded(picture, (decoded) => decoded.width / decoded.height);
}
