// The live preview: the overlay's own page from the website in a frame drawn at half size (smaller
// still when the window is too narrow for it), fed the unsaved settings by window messages and
// telling back the size the overlay needs. Only the frame's own window, on the website's origin,
// is listened to; the settings are posted to the website's origin only.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { siteUrl } from '../cloud/buildSettings';
import { previewHeight } from './overlayEditing';
import { overlayPreviewLink, type OverlaySettings, type OverlaySize } from './overlayRecords';

export const previewMessageType = 'velmora-overlay-preview';
export const sizeMessageType = 'velmora-overlay-size';

/** The width of the page inside the frame, in points. */
export const previewFrameWidth = 696;
const halfSize = 0.5;

/** The website's origin, where the overlay pages live. */
export const siteOrigin = new URL(siteUrl).origin;

/** The size in a size message; null for any other message. */
export function readSizeMessage(data: unknown): OverlaySize | null {
  if (typeof data !== 'object' || data === null) return null;
  const { type, width, height } = data as Record<string, unknown>;
  if (type !== sizeMessageType || typeof width !== 'number' || typeof height !== 'number') return null;
  // A size that is no finite number would reach OBS as nothing at all.
  if (!Number.isFinite(width) || !Number.isFinite(height)) return null;
  return { width, height };
}

export interface OverlayPreviewProps {
  /** The overlay's link token; a new token needs a new preview (give it as the key). */
  token: string;
  /** The working copy, exactly as edited. */
  settings: OverlaySettings;
  onSize: (size: OverlaySize) => void;
}

/** The scale that shows the whole frame in a box of this width: half size, or less when narrower. */
function fittedScale(boxWidth: number): number {
  return boxWidth > 0 ? Math.min(halfSize, boxWidth / previewFrameWidth) : halfSize;
}

export function OverlayPreview({ token, settings, onSize }: OverlayPreviewProps) {
  const box = useRef<HTMLDivElement>(null);
  const frame = useRef<HTMLIFrameElement>(null);
  const latest = useRef(settings);
  latest.current = settings;
  const sizeListener = useRef(onSize);
  sizeListener.current = onSize;
  const [scale, setScale] = useState(halfSize);

  const post = () => {
    frame.current?.contentWindow?.postMessage({ type: previewMessageType, settings: latest.current }, siteOrigin);
  };

  useEffect(post, [settings]);

  useEffect(() => {
    const listen = (event: MessageEvent) => {
      const own = frame.current?.contentWindow;
      if (!own || event.source !== own || event.origin !== siteOrigin) return;
      const size = readSizeMessage(event.data);
      if (size) sizeListener.current(size);
    };
    window.addEventListener('message', listen);
    return () => window.removeEventListener('message', listen);
  }, []);

  useLayoutEffect(() => {
    const element = box.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const fit = () => setScale(fittedScale(element.clientWidth));
    fit();
    const observer = new ResizeObserver(fit);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const height = previewHeight(settings);
  return (
    <div ref={box} className="overlay-preview" style={{ height }}>
      <iframe
        ref={frame}
        className="overlay-preview-frame"
        title="Preview"
        src={overlayPreviewLink(token)}
        tabIndex={-1}
        // The page runs its own script and reads its own data; it may not navigate the app away.
        sandbox="allow-scripts allow-same-origin"
        onLoad={post}
        style={{ width: previewFrameWidth, height: height / scale, transform: `scale(${scale})` }}
      />
    </div>
  );
}
