// The page side of the command bridge. Every call is one POST to the shell's ipc: scheme; the
// shell answers JSON, raw bytes (capture_frame) or one error text, which becomes the rejection.
// Arguments go as a JSON object; an argument that holds bytes (a Uint8Array or ArrayBuffer,
// e.g. read_text's picture) goes as the body itself, named in the address ("?bytes=<key>",
// the other arguments in "&args=<JSON>"), so no picture is ever spelt out as numbers.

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

type Bytes = ArrayBuffer | ArrayBufferView<ArrayBuffer>;
const isBytes = (v: unknown): v is Bytes => v instanceof ArrayBuffer || ArrayBuffer.isView(v);

/** The address and body of a call: JSON, or the one argument that holds bytes as the body. */
export function callRequest(cmd: string, args: InvokeArgs): { url: string; body: BodyInit } {
  const url = ipcBase + encodeURIComponent(cmd);
  const key = Object.keys(args).find((k) => isBytes(args[k]));
  if (key === undefined) return { url, body: JSON.stringify(args) };
  const { [key]: bytes, ...others } = args;
  let query = `?bytes=${encodeURIComponent(key)}`;
  if (Object.keys(others).length > 0) query += `&args=${encodeURIComponent(JSON.stringify(others))}`;
  return { url: url + query, body: bytes as Bytes };
}

export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const { url, body } = callRequest(cmd, args);
  let res: Response;
  try {
    res = await fetch(url, {
      method: 'POST',
      // text/plain keeps the request simple (bytes included): no preflight on the custom scheme.
      headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
      body,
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
