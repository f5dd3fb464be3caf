// The locale the hunter writes dates in. The shell names it from the desktop's regional format
// for dates before the page's scripts run (the web view's own languages follow the language of
// messages instead); it is null where the shell knows none or the web view does not know it.
declare global {
  interface Window {
    __VELMORA_DATE_LOCALE__?: unknown;
  }
}

export function hunterDateLocale(): string | null {
  const tag = typeof window === 'undefined' ? undefined : window.__VELMORA_DATE_LOCALE__;
  if (typeof tag !== 'string') return null;
  try {
    return Intl.DateTimeFormat.supportedLocalesOf([tag])[0] ?? null;
  } catch {
    return null;
  }
}
