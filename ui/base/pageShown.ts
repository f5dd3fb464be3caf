// Whether the app's page is seen: a window closed to the tray (hidden) or minimised shows nothing,
// so the screens hold their updates while it is hidden and catch up when it shows again. The
// work behind them (counting, auto counting, the count queue) goes on either way.
import { useSyncExternalStore } from 'react';

/** Whether the page is seen now; outside a page (tests) it always is. */
export function pageShown(): boolean {
  return typeof document === 'undefined' || document.visibilityState !== 'hidden';
}

/** Calls `listener` whenever the page is hidden or shown; answers the function that stops it. */
export function onPageShownChange(listener: () => void): () => void {
  if (typeof document === 'undefined') return () => {};
  document.addEventListener('visibilitychange', listener);
  return () => document.removeEventListener('visibilitychange', listener);
}

/** Whether the page is seen, for a screen: it renders again when that changes. */
export function usePageShown(): boolean {
  return useSyncExternalStore(onPageShownChange, pageShown, () => true);
}

/**
 * A store subscription that passes the store's changes on only while the page is seen: changes
 * made while it is hidden are passed on once, when it shows again.
 */
export function whileShown(subscribe: (listener: () => void) => () => void): (listener: () => void) => () => void {
  return (listener) => {
    let missed = false;
    const stopStore = subscribe(() => {
      if (pageShown()) listener();
      else missed = true;
    });
    const stopPage = onPageShownChange(() => {
      if (!missed || !pageShown()) return;
      missed = false;
      listener();
    });
    return () => {
      stopStore();
      stopPage();
    };
  };
}
