// The watch setup's picture: the newest picture of the watched source, the boxes marked on it
// with their name tags, and, while the user draws, a box dragged out with the pointer on the
// frozen picture.
import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent } from 'react';
import { classNames } from '../../base/styles';
import { placeTags, shinyTagRect, type PictureSize } from '../regions/boxTags';
import type { Picture } from '../capture/captureClient';
import { boxBetween } from './setupWatch';
import type { Box } from '../../model/watchSettings';

/** How a box on the picture looks. */
export type MarkLook = 'matching' | 'enabled' | 'off' | 'shiny' | 'drawn';

export interface BoxMark {
  key: string;
  box: Box;
  look: MarkLook;
  /** Shown faded: the box is being redrawn. */
  faded?: boolean;
  /** A small tag by the box (a region's name), or none. */
  tag?: string | null;
}

export interface BoxEditorProps {
  picture: Picture | null;
  /** The shown picture's width over its height. */
  aspect: number;
  onAspect: (aspect: number) => void;
  drawing: boolean;
  /** The box being drawn changed: the rectangle from where the drag began to the pointer. */
  onDraw: (box: Box) => void;
  marks: readonly BoxMark[];
}

/** The tallest the picture is shown, in CSS pixels. */
const tallest = 300;

const share = (n: number) => (Number.isFinite(n) ? Math.min(1, Math.max(0, n)) : 0);
const percent = (n: number) => `${n * 100}%`;

/** Only picture data goes into an image: never another kind of address a source might answer. */
export const isPictureData = (picture: Picture | null): picture is Picture =>
  typeof picture === 'string' && /^data:image\/[a-z0-9.+-]+;base64,/i.test(picture);

/** The size the picture is shown at, in CSS pixels; null until it has been measured. */
function useShownSize() {
  const element = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<PictureSize | null>(null);
  useLayoutEffect(() => {
    const shown = element.current;
    if (!shown || typeof ResizeObserver === 'undefined') return;
    const measure = () => setSize({ width: shown.clientWidth, height: shown.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(shown);
    return () => observer.disconnect();
  }, []);
  return { element, size };
}

/** Where the pointer is on the picture, as shares of its width and height. */
function pointOf(event: PointerEvent<HTMLDivElement>) {
  const rect = event.currentTarget.getBoundingClientRect();
  return {
    x: share(rect.width > 0 ? (event.clientX - rect.left) / rect.width : 0),
    y: share(rect.height > 0 ? (event.clientY - rect.top) / rect.height : 0),
  };
}

/** The pointer handlers that drag out a box while drawing. */
function useBoxDrag(drawing: boolean, onDraw: (box: Box) => void) {
  const dragFrom = useRef<{ x: number; y: number } | null>(null);

  useEffect(() => {
    if (!drawing) dragFrom.current = null;
  }, [drawing]);

  const down = (event: PointerEvent<HTMLDivElement>) => {
    if (!drawing) return;
    try {
      event.currentTarget.setPointerCapture(event.pointerId);
    } catch {
      // Without the capture the drag ends where the pointer leaves the picture; that is all.
    }
    const at = pointOf(event);
    dragFrom.current = at;
    onDraw({ x: at.x, y: at.y, w: 0, h: 0 });
  };
  const move = (event: PointerEvent<HTMLDivElement>) => {
    if (drawing && dragFrom.current !== null) onDraw(boxBetween(dragFrom.current, pointOf(event)));
  };
  const up = () => {
    dragFrom.current = null;
  };
  return { down, move, up };
}

function ShownPicture({ picture, onAspect }: Pick<BoxEditorProps, 'picture' | 'onAspect'>) {
  if (!isPictureData(picture)) return null;
  return (
    <img
      className="box-editor-picture"
      src={picture}
      alt=""
      draggable={false}
      onLoad={(e) => {
        const { naturalWidth, naturalHeight } = e.currentTarget;
        if (naturalWidth > 0 && naturalHeight > 0) onAspect(naturalWidth / naturalHeight);
      }}
    />
  );
}

function Mark({ mark }: { mark: BoxMark }) {
  return (
    <div
      className={classNames('box-editor-mark', `is-${mark.look}`, mark.faded && 'is-faded')}
      data-mark={mark.key}
      style={{
        left: percent(mark.box.x),
        top: percent(mark.box.y),
        width: percent(mark.box.w),
        height: percent(mark.box.h),
      }}
    >
      {mark.look === 'shiny' && <span className="box-editor-shiny">✦</span>}
    </div>
  );
}

/** The name tags of the marks, placed clear of each other and of the shiny mark's tag. */
function MarkTags({ marks, shown }: { marks: readonly BoxMark[]; shown: PictureSize }) {
  const shiny = marks.find((mark) => mark.look === 'shiny');
  const tags = placeTags(
    marks.map((mark) => ({ box: mark.box, text: mark.tag ?? null })),
    shown,
    shiny ? [shinyTagRect(shiny.box, shown)] : [],
  );
  return marks.map((mark, i) => {
    const spot = tags[i];
    if (!mark.tag || spot === null) return null;
    return (
      <span
        key={mark.key}
        className={classNames('box-editor-tag', mark.faded && 'is-faded')}
        data-tag={mark.key}
        title={mark.tag}
        style={{
          left: percent(spot.left / shown.width),
          top: percent(spot.top / shown.height),
          maxWidth: `${spot.width}px`,
        }}
      >
        {mark.tag}
      </span>
    );
  });
}

export function BoxEditor({ picture, aspect, onAspect, drawing, onDraw, marks }: BoxEditorProps) {
  const { element, size } = useShownSize();
  const { down, move, up } = useBoxDrag(drawing, onDraw);
  // Until measured, the tags are placed as on the largest picture of this shape.
  const shown =
    size !== null && size.width > 0 && size.height > 0 ? size : { width: tallest * aspect, height: tallest };

  return (
    <div
      ref={element}
      className={classNames('box-editor', drawing && 'is-drawing')}
      style={{ aspectRatio: String(aspect), width: `min(100%, ${Math.round(tallest * aspect)}px)` }}
      onPointerDown={down}
      onPointerMove={move}
      onPointerUp={up}
      onPointerCancel={up}
    >
      <ShownPicture picture={picture} onAspect={onAspect} />
      {marks.map((mark) => (
        <Mark key={mark.key} mark={mark} />
      ))}
      <MarkTags marks={marks} shown={shown} />
    </div>
  );
}
