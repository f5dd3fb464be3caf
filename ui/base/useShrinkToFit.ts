// A line of text drawn at its largest size where it fits, and smaller where it does not, measured
// in the page rather than worked out in CSS: the web view reckons container and viewport units in
// the screen's pixels when the desktop's text is made larger, so a size from them comes out too
// large exactly then.
import { useLayoutEffect, useRef } from 'react';

/**
 * The ref of an element holding one line of `text`: its font size is `largest` pixels, or smaller
 * so the line fits the width its box gets (a box that cuts off what overflows, at most as wide as
 * its container). Measured again when the text changes or the container's size does.
 */
export function useShrinkToFit<T extends HTMLElement>(text: string, largest: number) {
  const ref = useRef<T>(null);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const fit = () => {
      let size = largest;
      element.style.fontSize = `${size}px`;
      // Glyphs do not quite scale in proportion, so a second or third look may take a pixel off.
      for (let tries = 0; tries < 4 && element.scrollWidth > element.clientWidth && size > 8; tries++) {
        size = Math.max(8, Math.min(size - 1, Math.floor((size * element.clientWidth) / element.scrollWidth)));
        element.style.fontSize = `${size}px`;
      }
    };
    fit();
    const container = element.parentElement;
    if (!container || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(fit);
    observer.observe(container);
    return () => observer.disconnect();
  }, [text, largest]);
  return ref;
}
