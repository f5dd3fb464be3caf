// Elements carrying the drag-region attribute move the window when pressed and moved, and
// maximise or restore it on a double click. Only the element that carries the attribute counts:
// buttons inside a bar do not carry it and keep working as buttons.
import { startDragging, toggleMaximize } from './window';

export const dragRegionAttribute = 'data-drag-region';

export function installDragRegions(doc: Document = document): () => void {
  const onMouseDown = (e: MouseEvent) => {
    if (e.button !== 0) return;
    const target = e.target;
    if (!(target instanceof Element) || !target.hasAttribute(dragRegionAttribute)) return;
    e.preventDefault();
    if (e.detail === 2) toggleMaximize().catch(() => {});
    else startDragging().catch(() => {});
  };
  doc.addEventListener('mousedown', onMouseDown);
  return () => doc.removeEventListener('mousedown', onMouseDown);
}
