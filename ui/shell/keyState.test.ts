// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installKeyWatch, isRepeat, superHeld } from './keyState';

let uninstall: () => void;

beforeEach(() => {
  uninstall = installKeyWatch(window);
});

afterEach(() => uninstall());

const key = (type: 'keydown' | 'keyup', code: string, key = '', init: KeyboardEventInit = {}) => {
  const event = new KeyboardEvent(type, { code, key, bubbles: true, cancelable: true, ...init });
  document.body.dispatchEvent(event);
  return event;
};

describe('the key watch', () => {
  it.each([
    ['OSLeft', 'Super'],
    ['OSRight', 'OS'],
    ['MetaLeft', 'Meta'],
    ['MetaRight', 'Meta'],
    ['', 'Super'],
  ])('counts Super held from its key-down (code %s, key %s) to its key-up', (code, name) => {
    const space = () => key('keydown', 'Space', ' ');
    expect(superHeld(space())).toBe(false);
    key('keydown', code, name);
    expect(superHeld(space())).toBe(true);
    key('keyup', code, name);
    expect(superHeld(space())).toBe(false);
  });

  it('forgets what is held when the window loses focus or is hidden', () => {
    let hidden = false;
    Object.defineProperty(document, 'visibilityState', {
      configurable: true,
      get: () => (hidden ? 'hidden' : 'visible'),
    });
    for (const lose of [
      () => window.dispatchEvent(new Event('blur')),
      () => {
        hidden = true;
        document.dispatchEvent(new Event('visibilitychange'));
      },
    ]) {
      hidden = false;
      key('keydown', 'OSLeft', 'Super');
      key('keydown', 'Space', ' ');
      lose();
      expect(superHeld(key('keydown', 'KeyK', 'k'))).toBe(false);
      expect(isRepeat(key('keydown', 'Space', ' '))).toBe(false);
      key('keyup', 'Space', ' ');
      key('keyup', 'KeyK', 'k');
    }
    delete (document as { visibilityState?: string }).visibilityState;
  });

  it('marks the key-downs of a key still held as repeats, whether or not the view says so', () => {
    expect(isRepeat(key('keydown', 'Space', ' '))).toBe(false);
    expect(isRepeat(key('keydown', 'Space', ' '))).toBe(true);
    expect(isRepeat(key('keydown', 'Space', ' ', { repeat: true }))).toBe(true);
    expect(isRepeat(key('keydown', 'ArrowUp', 'ArrowUp'))).toBe(false);
    key('keyup', 'Space', ' ');
    expect(isRepeat(key('keydown', 'Space', ' '))).toBe(false);
  });

  it('leaves a mouse click with metaKey as it is, and answers from the event alone when not installed', () => {
    expect(superHeld(new MouseEvent('click', { metaKey: true }))).toBe(true);
    uninstall();
    key('keydown', 'OSLeft', 'Super');
    expect(superHeld(key('keydown', 'Space', ' '))).toBe(false);
    expect(isRepeat(key('keydown', 'Space', ' ', { repeat: true }))).toBe(true);
    uninstall = installKeyWatch(window);
  });
});
