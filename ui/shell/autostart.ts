// Launch at login: an XDG autostart entry that starts this executable with no arguments.
// enable() and disable() may be repeated; isEnabled() is false when the desktop switched it off.
import { invoke } from './ipc';

export const enable = () => invoke<null>('plugin:autostart|enable').then(() => undefined);
export const disable = () => invoke<null>('plugin:autostart|disable').then(() => undefined);
export const isEnabled = () => invoke<boolean>('plugin:autostart|is_enabled');
