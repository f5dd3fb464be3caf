// Desktop notifications through the shell (org.freedesktop.Notifications); the app's page always
// has permission. The page's standard `Notification` works too, as the shell grants it to the app.
// Sending fails with an error text when no notification daemon runs; callers may ignore it.
import { invoke } from './ipc';

export type NotificationPermission = 'granted' | 'denied' | 'default';

export interface NotificationOptions {
  title: string;
  body?: string;
}

export const isPermissionGranted = () => invoke<boolean>('plugin:notification|is_permission_granted');

export const requestPermission = () => invoke<NotificationPermission>('plugin:notification|request_permission');

/** Shows one notification ({options: {title, body}}); answers the daemon's id for it. */
export const sendNotification = (options: NotificationOptions | string) =>
  invoke<number>('plugin:notification|notify', { options: typeof options === 'string' ? { title: options } : options });
