// Pictures as the web layer passes them around: image data URLs, a JPEG made from a screen frame
// or the data URL OBS answers. Here they are decoded, measured and cut into the small RGB crops
// that region matching and the shiny watch compare. The page's security policy lets no data: URL
// be fetched, so the base64 is decoded here and drawn from the bytes.
import { regionGrid, type Box } from './watchSettings';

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

/** A decoded picture, ready to be cut; `close` gives its memory back. */
export interface DecodedPicture {
  readonly width: number;
  readonly height: number;
  /** The box of the picture scaled to `size`, as RGB bytes (3 a pixel, row by row). */
  crop(box: Box, size: CropSize): Uint8Array;
  close(): void;
}

/** What pictures are drawn with: the page's canvas, or a stand-in in tests. */
export interface PictureSurface {
  /** RGBA pixels (taken as not premultiplied) encoded as a JPEG data URL. */
  encodeJpeg(pixels: Uint8ClampedArray<ArrayBuffer>, width: number, height: number, quality: number): Picture;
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

// The page's canvas. The crop canvas is shared: it is sized, drawn and read with no wait in
// between, so crops started from several consoles never see each other's pixels. A picture is
// decoded by an image element from its data URL, all within the page: made from a Blob, as the
// image bitmap used to be, it went through WebKit's other processes and cost about twice the CPU.
// The image bitmap that is cut is made from the decoded image, so crops keep their exact values.
interface Canvas2d {
  canvas: HTMLCanvasElement;
  context: CanvasRenderingContext2D;
}

function makeCanvas(): Canvas2d {
  if (typeof document === 'undefined') throw new Error(pictureTexts.noCanvas);
  const canvas = document.createElement('canvas');
  const context = canvas.getContext('2d', { willReadFrequently: true });
  if (!context) throw new Error(pictureTexts.noCanvas);
  return { canvas, context };
}

let cropCanvas: Canvas2d | null = null;
let encodeCanvas: Canvas2d | null = null;

/** The RGB bytes of RGBA pixels. */
export function rgbOf(rgba: ArrayLike<number>, pixels: number): Uint8Array {
  const rgb = new Uint8Array(pixels * 3);
  for (let p = 0; p < pixels; p++) {
    rgb[3 * p] = rgba[4 * p];
    rgb[3 * p + 1] = rgba[4 * p + 1];
    rgb[3 * p + 2] = rgba[4 * p + 2];
  }
  return rgb;
}

export const canvasSurface: PictureSurface = {
  encodeJpeg(pixels, width, height, quality) {
    encodeCanvas ??= makeCanvas();
    const { canvas, context } = encodeCanvas;
    // A new size gives the canvas a new buffer; the pixels put next cover all of it anyway.
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    context.putImageData(new ImageData(pixels, width, height), 0, 0);
    return canvas.toDataURL('image/jpeg', quality);
  },

  async decode(picture) {
    if (typeof document === 'undefined') throw new Error(pictureTexts.noCanvas);
    const image = new Image();
    image.src = picture;
    await image.decode();
    const bitmap = await createImageBitmap(image);
    return {
      width: bitmap.width,
      height: bitmap.height,
      crop(box, size) {
        cropCanvas ??= makeCanvas();
        const { canvas, context } = cropCanvas;
        // Setting the size clears the canvas and gives its context the default smoothing back.
        canvas.width = size.width;
        canvas.height = size.height;
        const w = bitmap.width;
        const h = bitmap.height;
        context.drawImage(bitmap, box.x * w, box.y * h, box.w * w, box.h * h, 0, 0, size.width, size.height);
        return rgbOf(context.getImageData(0, 0, size.width, size.height).data, size.width * size.height);
      },
      close: () => bitmap.close(),
    };
  },
};

let surface: PictureSurface = canvasSurface;

/** The surface pictures are drawn with now. */
export function pictureSurface(): PictureSurface {
  return surface;
}

/** Draws pictures with another surface (tests); answers the function that puts the old one back. */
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
