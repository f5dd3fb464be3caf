// The two deep links that finish a sign-in, and the website page that starts a browser sign-in.

const base64url = (min: number, max: number) => new RegExp(`^[A-Za-z0-9_-]{${min},${max}}$`);
const connectCode = base64url(20, 100);
const connectState = base64url(8, 64);
const connectPrefix = 'velmora://auth/connect?';

/** The code of an e-mailed sign-in link velmora://auth/callback?code=…, decoded; null otherwise. */
export function parseCallbackLink(text: string): string | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== 'velmora:' || url.host + url.pathname !== 'auth/callback') return null;
  return url.searchParams.get('code');
}

/** The code and state of velmora://auth/connect?code=…&state=…, read as text without decoding. */
export function parseConnectLink(text: string): { code: string; state: string } | null {
  if (!text.startsWith(connectPrefix)) return null;
  const query = text.slice(connectPrefix.length);
  if (query.includes('#')) return null;
  const params = new Map<string, string>();
  for (const pair of query.split('&')) {
    const [name, value = ''] = pair.split('=');
    params.set(name, value);
  }
  const code = params.get('code');
  const state = params.get('state');
  if (code === undefined || state === undefined) return null;
  if (!connectCode.test(code) || !connectState.test(state)) return null;
  return { code, state };
}

/** The path (below the website's base URL) of the page that starts a browser sign-in. */
export function connectPagePath(challenge: string, state: string): string {
  return `/desktop/connect?challenge=${challenge}&state=${state}`;
}
