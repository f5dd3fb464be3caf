// The page side of the command bridge. Every call is one POST to the shell's ipc: scheme; the
// shell answers JSON, raw bytes (capture_frame) or one error text, which becomes the rejection.
// Arguments go as a JSON object; an argument that holds bytes (a Uint8Array or ArrayBuffer,
// e.g. read_text's picture) goes as the body itself, named in the address ("?bytes=<key>",
// the other arguments in "&args=<JSON>"), so no picture is ever spelt out as numbers.
// capture_frame's bytes come the cheaper way the shell offers when the page has it: as base64
// text in the reply to a message to the shell's frame handler (one message per frame, where a
// scheme response takes one per 8 KiB), carrying the key the shell gave this page.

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

interface FrameHandler {
  postMessage(message: unknown): Promise<unknown>;
}
interface FrameRouteWindow {
  webkit?: { messageHandlers?: { velmoraFrame?: FrameHandler } };
  __VELMORA_FRAME_KEY__?: unknown;
}

/** The shell's frame handler and this page's key, when the page has them. */
function frameRoute(): { handler: FrameHandler; key: string } | null {
  const page = globalThis as unknown as FrameRouteWindow;
  const handler = page.webkit?.messageHandlers?.velmoraFrame;
  const key = page.__VELMORA_FRAME_KEY__;
  return handler && typeof key === 'string' ? { handler, key } : null;
}

type Base64Decoder = { fromBase64?: (text: string) => Uint8Array<ArrayBuffer> };

export function bytesFromBase64(text: string): Uint8Array<ArrayBuffer> {
  const native = (Uint8Array as unknown as Base64Decoder).fromBase64;
  if (native) return native(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

async function frameByReply(route: { handler: FrameHandler; key: string }, args: InvokeArgs): Promise<ArrayBuffer> {
  let answer: unknown;
  try {
    answer = await route.handler.postMessage({ key: route.key, args });
  } catch (e) {
    throw e instanceof Error ? e.message : String(e);
  }
  if (typeof answer !== 'string') throw "The app's shell answered no frame.";
  return bytesFromBase64(answer).buffer;
}

export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  if (cmd === 'capture_frame') {
    const route = frameRoute();
    if (route) return (await frameByReply(route, args)) as T;
  }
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
