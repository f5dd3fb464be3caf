// Asking the updater service for a newer version, and installing one. The settings screen's own
// update button uses these as well as the update strip.
import { relaunch } from '../shell/process';
import { check, downloadAndInstall, type Update } from '../shell/updater';

export type { Update };

/** How often the running app asks for a newer version: every 6 hours. */
export const updateCheckInterval = 21_600_000;

export const updateTexts = {
  failed: "The update didn't install. Try again later.",
} as const;

/** The update the release manifests offer, or null when there is none or the check fails. */
export async function checkForUpdate(): Promise<Update | null> {
  try {
    return await check();
  } catch {
    return null;
  }
}

/**
 * Downloads and installs the update, then restarts into it. Answers the empty text on success
 * (the restart replaces this page, so the answer is rarely seen) and the failure text otherwise.
 */
export async function installUpdate(update: Update): Promise<string> {
  try {
    await downloadAndInstall(update);
    await relaunch();
    return '';
  } catch {
    return updateTexts.failed;
  }
}
