// The settings screen: the five hotkeys, the consoles and their hunts, the counting options, a way
// to the overlays, the account, and the app's version with its update button. Every change is
// stored at once through the application state; the screen itself keeps only what it shows.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { classNames, labelClass, linkButtonClass, secondaryButtonClass } from '../base/styles';
import { dragRegion, TitleBar } from '../base/TitleBar';
import { checkForUpdate, installUpdate } from '../base/update';
import * as autostart from '../shell/autostart';
import { getVersion } from '../shell/app';
import { useAppState } from './appState';
import { ConsolesEditor } from './ConsolesEditor';
import { acceleratorFromEvent, checkHotkey, defaultHotkeys, hotkeyActions, type HotkeyAction } from './hotkeys';
import { KeyButton, KeyCaptureProvider, useCaptureKeys, useCaptureSlot } from './keyCapture';

export interface SettingsScreenProps {
  onBack: () => void;
  onOverlays: () => void;
  /** Opens the watch setup of the console with this id. */
  onAuto: (inputId: string) => void;
}

export const settingsTexts = {
  looking: 'Looking…',
  latest: 'You have the latest version.',
  installing: (version: string) => `Installing ${version}…`,
} as const;

/** A titled section: a heading in the label style above its content, closed by a bottom border. */
export function SettingsSection({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <section className="settings-section" aria-label={title}>
      <h2 className={classNames(labelClass, 'settings-section-title')}>{title}</h2>
      {children}
    </section>
  );
}

/** A row with its label on the left and a tick box on the right; the whole row is clickable. */
export function SettingsToggle({
  label,
  checked,
  onChange,
}: {
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <label className="settings-toggle">
      <span className="settings-toggle-label">{label}</span>
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
    </label>
  );
}

export function SettingsScreen(props: SettingsScreenProps) {
  return (
    <KeyCaptureProvider>
      <SettingsView {...props} />
    </KeyCaptureProvider>
  );
}

/** Whether launch at login is on; a question that fails counts as off. */
async function launchAtLoginOn(): Promise<boolean> {
  try {
    return (await autostart.isEnabled()) === true;
  } catch {
    return false;
  }
}

function SettingsView({ onBack, onOverlays, onAuto }: SettingsScreenProps) {
  const { settings, updateSettings, session, signOut, prepareToRestart } = useAppState();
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

  return (
    <div className="settings-screen">
      <TitleBar>
        <button type="button" className={linkButtonClass} onClick={onBack}>
          ← Back
        </button>
        <h1 className={classNames(labelClass, 'title-bar-end')} {...dragRegion}>
          Settings
        </h1>
      </TitleBar>
      <div className="settings-body">
        <SettingsSection title="Hotkeys">
          <HotkeysEditor />
        </SettingsSection>
        <SettingsSection title="Consoles and hunts">
          <ConsolesEditor onAuto={onAuto} />
        </SettingsSection>
        <SettingsSection title="Counting">
          <SettingsToggle
            label="Click sound on each count"
            checked={settings.sound}
            onChange={(sound) => updateSettings({ sound })}
          />
          <SettingsToggle
            label="Keep this window on top"
            checked={settings.onTop}
            onChange={(onTop) => updateSettings({ onTop })}
          />
          {launchAtLogin !== null && (
            <SettingsToggle
              label="Open Velmora when you log in"
              checked={launchAtLogin}
              onChange={(on) => void turnLaunchAtLogin(on)}
            />
          )}
        </SettingsSection>
        <SettingsSection title="Stream overlays">
          <p className="settings-hint">
            Live counters for OBS: several, each following your latest hunt or the hunts you choose.
          </p>
          <button type="button" className={secondaryButtonClass} onClick={onOverlays}>
            Manage overlays
          </button>
        </SettingsSection>
        <SettingsSection title="Account">
          <div className="settings-account">
            <span className="settings-email">{session ? session.user.email : ''}</span>
            <button
              type="button"
              className={secondaryButtonClass}
              disabled={signingOut}
              onClick={() => void signOutNow()}
            >
              Sign out
            </button>
          </div>
        </SettingsSection>
        <footer className="settings-footer">
          <span>{version ? `Velmora ${version}` : 'Velmora'}</span>
          {updateStatus !== null ? (
            <span className="settings-update-status" role="status">
              {updateStatus}
            </span>
          ) : (
            <button type="button" className={linkButtonClass} onClick={() => void checkForUpdates()}>
              Check for updates
            </button>
          )}
        </footer>
      </div>
    </div>
  );
}

/** The five hotkeys, each set by pressing its keys. */
function HotkeysEditor() {
  const { settings, updateSettings, inputs, hotkeyProblems } = useAppState();
  const slot = useCaptureSlot();
  const [problems, setProblems] = useState<Partial<Record<HotkeyAction, string>>>({});
  const capturing = hotkeyActions.find((a) => slot.owner === `hotkey:${a.action}`)?.action ?? null;
  const othersCapture = slot.owner !== null && capturing === null;
  // A key button of a console was clicked: like any key button, it clears these problems.
  useEffect(() => {
    if (othersCapture) setProblems({});
  }, [othersCapture]);

  useCaptureKeys(capturing !== null, (event) => {
    if (capturing === null) return;
    const stop = () => {
      setProblems({});
      slot.setOwner(null);
    };
    if (event.code === 'Escape') {
      updateSettings({ hotkeys: settings.hotkeys });
      return stop();
    }
    if (event.code === 'Backspace' || event.code === 'Delete') {
      updateSettings({ hotkeys: { ...settings.hotkeys, [capturing]: null } });
      return stop();
    }
    const accelerator = acceleratorFromEvent(event);
    if (accelerator === null) return;
    const refused = checkHotkey(settings.hotkeys, capturing, accelerator, inputs);
    if (refused) {
      setProblems({ ...problems, [capturing]: refused });
      return;
    }
    updateSettings({ hotkeys: { ...settings.hotkeys, [capturing]: accelerator } });
    stop();
  });

  function toggleCapture(action: HotkeyAction) {
    setProblems({});
    slot.setOwner(capturing === action ? null : `hotkey:${action}`);
  }

  return (
    <div className="hotkeys-editor">
      <p className="settings-hint">These work while the game or OBS is in front.</p>
      {hotkeyActions.map(({ action, description }) => {
        const accelerator = settings.hotkeys[action];
        const problem = problems[action] ?? hotkeyProblems[action] ?? null;
        return (
          <div className="hotkey-item" key={action} role="group" aria-label={description}>
            <div className="hotkey-row">
              <span className="hotkey-description">{description}</span>
              <KeyButton
                accelerator={accelerator}
                none="Not set"
                capturing={capturing === action}
                onClick={() => toggleCapture(action)}
              />
            </div>
            {problem && <p className="settings-problem">{problem}</p>}
          </div>
        );
      })}
      <div className="hotkeys-footer">
        {capturing !== null && <span className="settings-hint">Esc cancels · Delete clears it.</span>}
        <button
          type="button"
          className={classNames(linkButtonClass, 'hotkeys-reset')}
          onClick={() => updateSettings({ hotkeys: { ...defaultHotkeys } })}
        >
          Reset to defaults
        </button>
      </div>
    </div>
  );
}
