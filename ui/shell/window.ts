// Window control from the page (window main only).
import { invoke } from './ipc';
import { listen, type UnlistenFn } from './event';

export const showWindow = () => invoke<null>('plugin:window|show');
export const setFocus = () => invoke<null>('plugin:window|set_focus');
export const isFocused = () => invoke<boolean>('plugin:window|is_focused');
export const setAlwaysOnTop = (alwaysOnTop: boolean) =>
  invoke<null>('plugin:window|set_always_on_top', { value: alwaysOnTop });
export const startDragging = () => invoke<null>('plugin:window|start_dragging');
export const toggleMaximize = () => invoke<null>('plugin:window|internal_toggle_maximize');

// The window's focus changes, as the event "window-focus" with a boolean payload.
export function onFocusChanged(callback: (focused: boolean) => void): Promise<UnlistenFn> {
  return listen<boolean>('window-focus', (e) => callback(e.payload === true));
}
