// The web layer's build settings. A development build talks to the local stand-in website.
const env = import.meta.env;

const devSite = 'http://127.0.0.1:54321';

function withoutTrailingSlashes(url: string): string {
  return url.trim().replace(/\/+$/, '');
}

/** Base URL of the website; the desktop API lives under it at /api/desktop/. */
export const siteUrl: string = withoutTrailingSlashes(env.VITE_SITE_URL || devSite);

/** URL of the cloud backend; it only names the stale keychain account removed at start. */
export const backendUrl: string = withoutTrailingSlashes(env.VITE_BACKEND_URL || siteUrl);

/** Base URL of the public sprite pictures. */
export const assetBaseUrl: string =
  withoutTrailingSlashes(env.VITE_ASSET_BASE_URL ?? '') || `${backendUrl}/storage/v1/object/public`;

/** The cloud backend this build uses; the desktop API ("d1") is the one there is. */
export const velmoraBackend: string = env.VITE_VELMORA_BACKEND || 'd1';
