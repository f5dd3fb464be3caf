// Elements carrying the drag-region attribute move the window when pressed and moved, and
// maximise or restore it on a double click. Only the element that carries the attribute counts:
// buttons inside a bar do not carry it and keep working as buttons.
//
// The window manager's move takes the pointer for as long as it runs, so the page would never see
// the second click of a double click if the first press started it. The move therefore starts
// only once the pointer has gone a few pixels from where it was pressed, with the button down.
import { startDragging, toggleMaximize } from './window';

export const dragRegionAttribute = 'data-drag-region';

/** How far (in CSS pixels, either way) the pointer moves while pressed before the window moves. */
export const dragThreshold = 4;

export function installDragRegions(doc: Document = document): () => void {
  let pressedAt: { x: number; y: number } | null = null;

  const onMouseDown = (e: MouseEvent) => {
    pressedAt = null;
    if (e.button !== 0) return;
    const target = e.target;
    if (!(target instanceof Element) || !target.hasAttribute(dragRegionAttribute)) return;
    e.preventDefault();
    // Every second press of a run of quick clicks toggles: a double click maximises, and one more
    // right after it restores.
    if (e.detail >= 2 && e.detail % 2 === 0) toggleMaximize().catch(() => {});
    else pressedAt = { x: e.screenX, y: e.screenY };
  };
  const onMouseMove = (e: MouseEvent) => {
    if (pressedAt === null) return;
    const moved = Math.max(Math.abs(e.screenX - pressedAt.x), Math.abs(e.screenY - pressedAt.y));
    if (moved < dragThreshold) return;
    pressedAt = null;
    startDragging().catch(() => {});
  };
  const onMouseUp = () => {
    pressedAt = null;
  };
  doc.addEventListener('mousedown', onMouseDown);
  doc.addEventListener('mousemove', onMouseMove);
  doc.addEventListener('mouseup', onMouseUp);
  return () => {
    doc.removeEventListener('mousedown', onMouseDown);
    doc.removeEventListener('mousemove', onMouseMove);
    doc.removeEventListener('mouseup', onMouseUp);
  };
}
