// The page side of the command bridge. A call names a command and its arguments; the shell
// answers JSON, raw bytes (capture_frame) or one error text, which becomes the rejection. An
// argument that holds bytes (a Uint8Array or ArrayBuffer, e.g. read_text's picture) is sent as
// the bytes themselves, so no picture is ever spelt out as numbers.
// With the shell's page extension loaded, the page has window.__VELMORA_NATIVE__ and every call
// goes through it as one message: a frame comes back as a real ArrayBuffer through shared memory,
// copied into the memory of an earlier frame when its reader has given that back
// (reuseFrameMemory), and the event listeners made this way hear their events as messages.
// Without it, each call is one POST to the shell's ipc: scheme (the bytes argument as the body,
// named in the address: "?bytes=<key>", the other arguments in "&args=<JSON>").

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

/**
 * The page extension's call: the command and its arguments as JSON, a buffer the answer's bytes
 * may be copied into (then the answer is a Uint8Array over its start), and the one argument that
 * holds bytes, by name.
 */
type NativeCall = (
  cmd: string,
  argsJson: string,
  into?: ArrayBuffer,
  bytesName?: string,
  bytes?: Bytes,
) => Promise<unknown>;

function nativeCall(): NativeCall | null {
  const call = (globalThis as { __VELMORA_NATIVE__?: unknown }).__VELMORA_NATIVE__;
  return typeof call === 'function' ? (call as NativeCall) : null;
}

// Memory of frames their readers are done with. A new buffer for each frame costs the page far
// more than the copy into it (fresh memory, zeroed first), so frames are copied into these.
const spareFrameMemory: ArrayBuffer[] = [];
const mostSpareFrames = 16;

/**
 * Gives the memory of a frame that `invoke('capture_frame')` answered back, for a later frame to be
 * copied into. Nothing may read the frame's bytes afterwards.
 */
export function reuseFrameMemory(frame: ArrayBuffer | Uint8Array): void {
  const buffer = frame instanceof ArrayBuffer ? frame : frame.buffer;
  if (
    buffer instanceof ArrayBuffer &&
    spareFrameMemory.length < mostSpareFrames &&
    !spareFrameMemory.includes(buffer)
  ) {
    spareFrameMemory.push(buffer);
  }
}

async function callByExtension(call: NativeCall, cmd: string, args: InvokeArgs): Promise<unknown> {
  const into = cmd === 'capture_frame' ? spareFrameMemory.pop() : undefined;
  const key = Object.keys(args).find((k) => isBytes(args[k]));
  let answer: unknown;
  try {
    if (key === undefined) {
      answer = await (into ? call(cmd, JSON.stringify(args), into) : call(cmd, JSON.stringify(args)));
    } else {
      const { [key]: bytes, ...others } = args;
      answer = await call(cmd, JSON.stringify(others), into, key, bytes as Bytes);
    }
  } catch (e) {
    if (into) reuseFrameMemory(into);
    throw e instanceof Error ? e.message : String(e);
  }
  if (cmd !== 'capture_frame') return answer;
  // Too small for this frame, the buffer was left alone and may fit another.
  if (into && !(answer instanceof Uint8Array && answer.buffer === into)) reuseFrameMemory(into);
  if (!(answer instanceof ArrayBuffer || answer instanceof Uint8Array)) throw "The app's shell answered no frame.";
  return answer;
}

async function callByScheme(cmd: string, args: InvokeArgs): Promise<unknown> {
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
  if (type.startsWith('application/octet-stream')) return await res.arrayBuffer();
  const text = await res.text();
  return text === '' ? null : JSON.parse(text);
}

/**
 * Whether the window a frame was stamped with `slot` and `count` is still as that frame shows it,
 * answered at once from the shell's change board through the page extension; false without it.
 */
export function frameUnchanged(slot: number, count: number): boolean {
  const unchanged = (globalThis as { __VELMORA_UNCHANGED__?: unknown }).__VELMORA_UNCHANGED__;
  return (
    typeof unchanged === 'function' && (unchanged as (slot: number, count: number) => unknown)(slot, count) === true
  );
}

// Calls made so far, by command, whichever way they went: the CPU benchmark reads them to see
// how often frames and readings are asked for.
const callsMade = new Map<string, number>();
if (typeof window !== 'undefined') {
  (window as { __VELMORA_CALLS__?: () => Record<string, number> }).__VELMORA_CALLS__ = () =>
    Object.fromEntries(callsMade);
}

/**
 * Calls a command of the shell. `capture_frame` answers its bytes as an ArrayBuffer or a
 * Uint8Array (over memory given back by reuseFrameMemory).
 */
export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  callsMade.set(cmd, (callsMade.get(cmd) ?? 0) + 1);
  const native = nativeCall();
  return (await (native ? callByExtension(native, cmd, args) : callByScheme(cmd, args))) as T;
}
