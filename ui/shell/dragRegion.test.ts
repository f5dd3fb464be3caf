// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installDragRegions } from './dragRegion';

let calls: string[];
let uninstall: () => void;

beforeEach(() => {
  calls = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) => {
      calls.push(decodeURIComponent(url.split('/').pop()!));
      return new Response('null', { headers: { 'Content-Type': 'application/json' } });
    }),
  );
  document.body.innerHTML =
    '<header data-drag-region><h1 data-drag-region>Hunts</h1><button>Settings</button></header>';
  uninstall = installDragRegions(document);
});

afterEach(() => {
  uninstall();
  document.body.innerHTML = '';
  vi.unstubAllGlobals();
});

const mouse = (type: string, target: Element, x: number, y: number, init: MouseEventInit = {}) =>
  target.dispatchEvent(
    new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, screenX: x, screenY: y, ...init }),
  );

describe('drag regions', () => {
  it.each([
    [
      'a press and release without moving',
      [
        [0, 0],
        [0, 0],
      ],
      [],
    ],
    ['a move of 3 pixels', [[3, -3]], []],
    [
      'a move of 4 pixels',
      [
        [1, 1],
        [4, 0],
        [40, 10],
      ],
      ['plugin:window|start_dragging'],
    ],
    ['a move up by 4 pixels', [[0, -4]], ['plugin:window|start_dragging']],
  ])('%s while pressed on the bar', async (_, moves, expected) => {
    const bar = document.querySelector('header')!;
    mouse('mousedown', bar, 100, 100, { detail: 1 });
    for (const [dx, dy] of moves) mouse('mousemove', document.body, 100 + dx, 100 + dy);
    mouse('mouseup', document.body, 100, 100);
    mouse('mousemove', document.body, 200, 200);
    await Promise.resolve();
    expect(calls).toEqual(expected);
  });

  it('maximises or restores on the second press of a double click, and never starts a move for it', async () => {
    const title = document.querySelector('h1')!;
    mouse('mousedown', title, 10, 10, { detail: 1 });
    mouse('mouseup', title, 10, 10, { detail: 1 });
    mouse('mousedown', title, 10, 10, { detail: 2 });
    mouse('mousemove', title, 30, 30, { detail: 2 });
    mouse('mouseup', title, 30, 30, { detail: 2 });
    await Promise.resolve();
    expect(calls).toEqual(['plugin:window|internal_toggle_maximize']);
    // Another double click at once: the view counts on, to the third and fourth press.
    mouse('mousedown', title, 10, 10, { detail: 3 });
    mouse('mouseup', title, 10, 10, { detail: 3 });
    mouse('mousedown', title, 10, 10, { detail: 4 });
    await Promise.resolve();
    expect(calls).toEqual(['plugin:window|internal_toggle_maximize', 'plugin:window|internal_toggle_maximize']);
  });

  it('leaves presses on buttons inside the bar and with other buttons alone', async () => {
    mouse('mousedown', document.querySelector('button')!, 10, 10, { detail: 1 });
    mouse('mousemove', document.body, 50, 50);
    mouse('mousedown', document.querySelector('header')!, 10, 10, { detail: 1, button: 2 });
    mouse('mousemove', document.body, 50, 50);
    await Promise.resolve();
    expect(calls).toEqual([]);
  });
});
