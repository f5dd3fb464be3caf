// Secrets made on this computer for a sign-in: the verifier never leaves before the code comes
// back; the website and the e-mail request only see its SHA-256 challenge.

/** Base64 with "+" as "-", "/" as "_" and no "=" padding. */
export function toBase64Url(bytes: Uint8Array): string {
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** 32 bytes from the system's cryptographic random source, as 43 base64url characters. */
export function randomSecret(): string {
  return toBase64Url(crypto.getRandomValues(new Uint8Array(32)));
}

/** The SHA-256 of the text's UTF-8 bytes, as 43 base64url characters. */
export async function challengeFor(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return toBase64Url(new Uint8Array(digest));
}
