// Opening addresses in the system's default handler. Links that would open a new tab (or any
// link clicked with Ctrl or Shift held) whose address is http, https, mailto or tel go to the
// system instead of the window, unless the page already handled the click.
import { invoke } from './ipc';
import { superHeld } from './keyState';

export const openUrl = (url: string) => invoke<null>('plugin:opener|open_url', { url });

const openable = /^(https?|mailto|tel):/i;

export function installLinkOpener(doc: Document = document): () => void {
  const onClick = (e: MouseEvent) => {
    if (e.defaultPrevented || e.button !== 0 || superHeld(e) || e.altKey) return;
    const target = e.target instanceof Element ? e.target.closest('a') : null;
    if (!target || !target.href) return;
    const newTab = target.target === '_blank' || e.ctrlKey || e.shiftKey;
    if (!newTab || !openable.test(target.href)) return;
    e.preventDefault();
    openUrl(target.href).catch((err) => console.error('could not open the link', err));
  };
  doc.addEventListener('click', onClick);
  return () => doc.removeEventListener('click', onClick);
}
