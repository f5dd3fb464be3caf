// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installLinkOpener } from './opener';

let opened: string[];
let uninstall: () => void;

beforeEach(() => {
  opened = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      if (url.endsWith(encodeURIComponent('plugin:opener|open_url'))) opened.push(JSON.parse(init.body as string).url);
      return new Response('null', { headers: { 'Content-Type': 'application/json' } });
    }),
  );
  uninstall = installLinkOpener(document);
});

afterEach(() => {
  uninstall();
  document.body.innerHTML = '';
  vi.unstubAllGlobals();
});

// Clicks a link inside a span (the click starts on the link's child) and answers whether the
// window was kept from following it and what went to the system.
async function click(href: string, target: string, init: MouseEventInit, pageHandles = false) {
  document.body.innerHTML = `<a href="${href}" target="${target}"><span>go</span></a>`;
  const link = document.querySelector('a')!;
  if (pageHandles) link.addEventListener('click', (e) => e.preventDefault());
  const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
  let kept = false;
  // Last in line: note whether the window was kept from following, then keep the test page put.
  const after = (e: Event) => {
    kept = e.defaultPrevented;
    e.preventDefault();
  };
  window.addEventListener('click', after, { once: true });
  link.querySelector('span')!.dispatchEvent(event);
  await Promise.resolve();
  return { kept, opened: [...opened] };
}

describe('installLinkOpener', () => {
  it('sends new-tab and Ctrl/Shift clicks on web, mail and phone links to the system, and nothing else', async () => {
    const cases: [string, string, MouseEventInit, boolean, boolean][] = [
      // href, target, click, page handles it, goes to the system
      ['https://velmora.example/a', '_blank', {}, false, true],
      ['http://velmora.example/a', '', { ctrlKey: true }, false, true],
      ['mailto:help@velmora.example', '', { shiftKey: true }, false, true],
      ['tel:+441234567890', '_blank', {}, false, true],
      ['https://velmora.example/a', '', {}, false, false], // same tab, no modifier
      ['https://velmora.example/a', '_blank', { metaKey: true }, false, false],
      ['https://velmora.example/a', '_blank', { altKey: true }, false, false],
      ['https://velmora.example/a', '_blank', { button: 1 }, false, false],
      ['https://velmora.example/a', '_blank', {}, true, false], // the page handled the click
      ['file:///etc/passwd', '_blank', {}, false, false],
    ];
    for (const [href, target, init, pageHandles, toSystem] of cases) {
      const r = await click(href, target, init, pageHandles);
      expect(r.opened, `${href} ${target} ${JSON.stringify(init)}`).toEqual(toSystem ? [href] : []);
      if (toSystem) expect(r.kept).toBe(true);
      opened = [];
    }
  });
});
