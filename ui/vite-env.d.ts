/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_SITE_URL?: string;
  readonly VITE_BACKEND_URL?: string;
  readonly VITE_ASSET_BASE_URL?: string;
  readonly VITE_VELMORA_BACKEND?: string;
}
