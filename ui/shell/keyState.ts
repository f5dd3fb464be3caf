// What the window's key events leave out on this desktop. WebKitGTK on X11 delivers the Super key
// itself as a key press but reports `metaKey` false on the keys pressed with it, so Super's state
// is followed from its own presses and releases. It also marks a key-down whose key is already
// down as a repeat, for views that do not set `repeat` on the key's auto-repeat.
//
// Installed once at start, before any other key listener, so that it sees every key event first.

/** The codes and key names a Super (Command) key arrives with. */
const superCodes = new Set(['MetaLeft', 'MetaRight', 'OSLeft', 'OSRight']);
const superKeys = new Set(['Meta', 'OS', 'Super', 'Hyper']);

export function isSuperKey(event: Pick<KeyboardEvent, 'code' | 'key'>): boolean {
  return superCodes.has(event.code) || superKeys.has(event.key);
}

interface KeyState {
  superDown: Set<string>;
  down: Set<string>;
  repeats: WeakSet<Event>;
}

let state: KeyState | null = null;

/**
 * Follows key presses in `win` until the returned function is called. Super counts as held from
 * its key-down to its key-up; everything held is forgotten when the window loses focus or is
 * hidden, since the releases then go elsewhere.
 */
export function installKeyWatch(win: Window = window): () => void {
  const mine: KeyState = { superDown: new Set(), down: new Set(), repeats: new WeakSet() };
  state = mine;
  const onDown = (e: KeyboardEvent) => {
    const id = e.code || e.key;
    if (mine.down.has(id)) mine.repeats.add(e);
    mine.down.add(id);
    if (isSuperKey(e)) mine.superDown.add(id);
  };
  const onUp = (e: KeyboardEvent) => {
    const id = e.code || e.key;
    mine.down.delete(id);
    mine.superDown.delete(id);
  };
  const forget = () => {
    mine.down.clear();
    mine.superDown.clear();
  };
  const onVisibility = () => {
    if (win.document.visibilityState === 'hidden') forget();
  };
  win.addEventListener('keydown', onDown, true);
  win.addEventListener('keyup', onUp, true);
  win.addEventListener('blur', forget);
  win.document.addEventListener('visibilitychange', onVisibility);
  return () => {
    win.removeEventListener('keydown', onDown, true);
    win.removeEventListener('keyup', onUp, true);
    win.removeEventListener('blur', forget);
    win.document.removeEventListener('visibilitychange', onVisibility);
    if (state === mine) state = null;
  };
}

/** Whether Super (the Command key) is held during this key or mouse event. */
export function superHeld(event: { metaKey: boolean }): boolean {
  return event.metaKey || (state !== null && state.superDown.size > 0);
}

/** Whether this key-down only repeats a key that is still held. */
export function isRepeat(event: KeyboardEvent): boolean {
  return event.repeat || (state !== null && state.repeats.has(event));
}
