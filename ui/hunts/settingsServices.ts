// What the settings screen asks of the system: whether Velmora opens at login, the app's version,
// looking for and installing an update, and signing out. Answers that arrive after the screen
// closed change nothing.
import { useEffect, useRef, useState } from 'react';
import { checkForUpdate, installUpdate } from '../base/update';
import * as autostart from '../shell/autostart';
import { getVersion } from '../shell/app';
import { useAppState } from './appState';

export const settingsTexts = {
  looking: 'Looking…',
  latest: 'You have the latest version.',
  installing: (version: string) => `Installing ${version}…`,
} as const;

/** Whether launch at login is on; a question that fails counts as off. */
async function launchAtLoginOn(): Promise<boolean> {
  try {
    return (await autostart.isEnabled()) === true;
  } catch {
    return false;
  }
}

/** Launch at login, the version and the update status as the screen shows them, and what changes them. */
export function useSettingsServices() {
  const { signOut, prepareToRestart } = useAppState();
  // Not known (null) until the launch-at-login service has answered.
  const [launchAtLogin, setLaunchAtLogin] = useState<boolean | null>(null);
  const [version, setVersion] = useState('');
  const [updateStatus, setUpdateStatus] = useState<string | null>(null);
  const [signingOut, setSigningOut] = useState(false);
  const shown = useRef(true);

  useEffect(() => {
    shown.current = true;
    // launchAtLoginOn never fails: a question that fails counts as off.
    void launchAtLoginOn().then((on) => shown.current && setLaunchAtLogin(on));
    getVersion().then(
      (v) => shown.current && setVersion(typeof v === 'string' ? v : ''),
      () => {},
    );
    return () => {
      shown.current = false;
    };
  }, []);

  async function turnLaunchAtLogin(on: boolean) {
    try {
      await (on ? autostart.enable() : autostart.disable());
    } catch {
      // Silent: the switch shows what the service reports next.
    }
    const now = await launchAtLoginOn();
    if (shown.current) setLaunchAtLogin(now);
  }

  async function checkForUpdates() {
    setUpdateStatus(settingsTexts.looking);
    const update = await checkForUpdate();
    if (!update) {
      if (shown.current) setUpdateStatus(settingsTexts.latest);
      return;
    }
    if (shown.current) setUpdateStatus(settingsTexts.installing(update.version));
    await prepareToRestart();
    const answer = await installUpdate(update);
    if (shown.current) setUpdateStatus(answer === '' ? null : answer);
  }

  async function signOutNow() {
    setSigningOut(true);
    try {
      await signOut();
    } finally {
      if (shown.current) setSigningOut(false);
    }
  }

  return { launchAtLogin, turnLaunchAtLogin, version, updateStatus, checkForUpdates, signingOut, signOutNow };
}
