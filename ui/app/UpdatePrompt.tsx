// The strip at the top of the window that offers a newer version. It asks 10 s after it first
// shows and then every 6 hours from that same moment; "Later" hides it until the next check that
// finds an update, and "Install" saves what it can, installs and restarts into the new version.
import { useEffect, useRef, useState } from 'react';
import { useAppState } from '../hunts/appState';
import { sharedClock, type SharedClock } from '../base/sharedClock';
import { dragRegion } from '../base/TitleBar';
import { checkForUpdate, installUpdate, updateCheckInterval, type Update } from '../base/update';

/** How long after the strip first shows the first check runs. */
export const firstUpdateCheckMs = 10_000;

type Stage = 'idle' | 'installing' | { failed: string };

export interface UpdatePromptProps {
  /** The clock the checks wait on; the app's shared clock when left out. */
  clock?: SharedClock;
}

export function UpdatePrompt({ clock = sharedClock }: UpdatePromptProps) {
  const { prepareToRestart } = useAppState();
  const [update, setUpdate] = useState<Update | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const [stage, setStage] = useState<Stage>('idle');
  const shown = useRef(true);

  useEffect(() => {
    shown.current = true;
    const runCheck = async () => {
      const found = await checkForUpdate();
      // A check that finds nothing leaves an update already found on offer.
      if (!found || !shown.current) return;
      setUpdate(found);
      setDismissed(false);
    };
    const cancelFirst = clock.after(firstUpdateCheckMs, () => void runCheck());
    const cancelRepeat = clock.every(updateCheckInterval, runCheck);
    return () => {
      shown.current = false;
      cancelFirst();
      cancelRepeat();
    };
  }, [clock]);

  async function install(chosen: Update) {
    setStage('installing');
    await prepareToRestart();
    const answer = await installUpdate(chosen);
    // An empty answer means the restart is under way: the strip stays at "Installing…".
    if (answer !== '' && shown.current) setStage({ failed: answer });
  }

  if (!update || dismissed) return null;
  return (
    <div className="update-prompt" role="status" {...dragRegion}>
      {stage === 'idle' ? (
        <>
          <span className="update-prompt-text" {...dragRegion}>
            Velmora {update.version} is ready. Install and restart?
          </span>
          <span className="update-prompt-actions">
            <button type="button" className="update-prompt-install" onClick={() => void install(update)}>
              Install
            </button>
            <button type="button" className="update-prompt-later" onClick={() => setDismissed(true)}>
              Later
            </button>
          </span>
        </>
      ) : (
        <span className="update-prompt-text" {...dragRegion}>
          {stage === 'installing' ? 'Installing…' : stage.failed}
        </span>
      )}
    </div>
  );
}
