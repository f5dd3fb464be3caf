// The envelope of every data-client call: data on success, one DataError otherwise.
export interface DataError {
  /** The HTTP status, or 0 when no HTTP answer applies. */
  status: number;
  /** A short lower-case word: unsupported, unauthorized, switched, offline, failed, or the server's own. */
  code: string;
  message: string;
}

export type DataResult<T = unknown> = { data: T; error: null } | { data: null; error: DataError };

export const ok = <T>(data: T): DataResult<T> => ({ data, error: null });

export const fail = (status: number, code: string, message: string): DataResult<never> => ({
  data: null,
  error: { status, code, message },
});

export const unsupported = () => fail(0, 'unsupported', 'Velmora on D1 does not serve this call from the desktop app');
export const notSignedIn = () => fail(401, 'unauthorized', 'Not signed in');
export const switched = () => fail(0, 'switched', 'Someone else is signed in to the desktop app');
export const offline = () => fail(0, 'offline', "Couldn't reach Velmora");
export const signedOut = () => fail(401, 'unauthorized', 'Signed out');
export const unexpectedShape = () => fail(0, 'failed', 'Velmora answered an unexpected shape');

export const refusedChange = 'Velmora refused the change';
export const refusedRead = 'Velmora refused the read';

const text = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

/** The error of a refused answer: the body's code (else its error, else "failed") and message. */
export function refusal(status: number, body: unknown, fallbackMessage: string): DataResult<never> {
  const b = typeof body === 'object' && body !== null ? (body as Record<string, unknown>) : {};
  return fail(status, text(b.code) ?? text(b.error) ?? 'failed', text(b.message) ?? fallbackMessage);
}
