// The page side of the command bridge. Every call is one POST to the shell's ipc: scheme; the
// shell answers JSON, raw bytes (capture_frame) or one error text, which becomes the rejection.

export type InvokeArgs = Record<string, unknown>;

const ipcBase = 'ipc://localhost/';

async function readError(res: Response): Promise<string> {
  const text = await res.text();
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === 'string' ? value : text;
  } catch {
    return text || `the shell answered ${res.status}`;
  }
}

export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  let res: Response;
  try {
    res = await fetch(ipcBase + encodeURIComponent(cmd), {
      method: 'POST',
      // text/plain keeps the request simple: no preflight on the custom scheme.
      headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
      body: JSON.stringify(args),
      cache: 'no-store',
    });
  } catch (e) {
    throw `The app's shell could not be reached (${String(e)}).`;
  }
  if (!res.ok) throw await readError(res);
  const type = res.headers.get('Content-Type') ?? '';
  if (type.startsWith('application/octet-stream')) return (await res.arrayBuffer()) as T;
  const text = await res.text();
  return (text === '' ? null : JSON.parse(text)) as T;
}
