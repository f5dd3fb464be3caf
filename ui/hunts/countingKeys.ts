// The keys that count on the counting screen: Space and Up count on, Down takes one back, anywhere
// in the window except in a form field.
import { useEffect, useRef } from 'react';
import { isRepeat, superHeld } from '../shell/keyState';
import type { Direction } from '../model/counting';

/** Whether a key press comes from a place where keys type rather than count. */
function fromFormField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return (
    target instanceof HTMLInputElement ||
    target instanceof HTMLTextAreaElement ||
    target instanceof HTMLSelectElement ||
    target.isContentEditable
  );
}

/** The direction a key press counts in, or null for a press that does not count. */
export function keyDirection(e: KeyboardEvent): Direction | null {
  if (e.ctrlKey || e.altKey || superHeld(e) || e.isComposing || fromFormField(e.target)) return null;
  if (e.key === ' ' || e.key === 'ArrowUp') return 1;
  if (e.key === 'ArrowDown') return -1;
  return null;
}

/**
 * Space, Up and Down count for as long as the screen shows. A held key counts once: the key-downs
 * of its auto-repeat count nothing, so a thumb resting on Space does not inflate the hunt.
 */
export function useCountingKeys(count: (direction: Direction) => void) {
  const latest = useRef(count);
  latest.current = count;
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      const direction = keyDirection(e);
      if (direction === null) return;
      e.preventDefault();
      if (!isRepeat(e)) latest.current(direction);
    };
    // A focused button would also act on Space when the key comes up; the press already counted.
    const onKeyUp = (e: KeyboardEvent) => {
      if (e.key === ' ' && keyDirection(e) !== null) e.preventDefault();
    };
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('keyup', onKeyUp);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('keyup', onKeyUp);
    };
  }, []);
}
