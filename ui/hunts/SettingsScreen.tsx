// The settings screen: the five hotkeys, the consoles and their hunts, the counting options, a way
// to the overlays, the account, and the app's version with its update button. Every change is
// stored at once through the application state; the screen itself keeps only what it shows.
import { useEffect, useState, type ReactNode } from 'react';
import { classNames, labelClass, linkButtonClass, secondaryButtonClass } from '../base/styles';
import { dragRegion, TitleBar } from '../base/TitleBar';
import { useAppState } from './appState';
import { ConsolesEditor, type WindowLabelOf } from './ConsolesEditor';
import { acceleratorFromEvent, checkHotkey, defaultHotkeys, hotkeyActions, type HotkeyAction } from '../model/hotkeys';
import { KeyButton, KeyCaptureProvider, useCaptureKeys, useCaptureSlot } from './keyCapture';
import { useSettingsServices } from './settingsServices';

export { settingsTexts } from './settingsServices';

export interface SettingsScreenProps {
  onBack: () => void;
  onOverlays: () => void;
  /** Opens the watch setup of the console with this id. */
  onAuto: (inputId: string) => void;
  /** Names a console's window watch by the window it follows now. */
  windowLabelOf?: WindowLabelOf;
}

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

function SettingsView({ onBack, onOverlays, onAuto, windowLabelOf }: SettingsScreenProps) {
  const services = useSettingsServices();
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
          <ConsolesEditor onAuto={onAuto} windowLabelOf={windowLabelOf} />
        </SettingsSection>
        <SettingsSection title="Counting">
          <CountingOptions services={services} />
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
          <AccountRow services={services} />
        </SettingsSection>
        <VersionFooter services={services} />
      </div>
    </div>
  );
}

type Services = ReturnType<typeof useSettingsServices>;

function CountingOptions({ services }: { services: Services }) {
  const { settings, updateSettings } = useAppState();
  const { launchAtLogin } = services;
  return (
    <>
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
          onChange={(on) => void services.turnLaunchAtLogin(on)}
        />
      )}
    </>
  );
}

function AccountRow({ services }: { services: Services }) {
  const { session } = useAppState();
  return (
    <div className="settings-account">
      <span className="settings-email" title={session?.user.email}>
        {session ? session.user.email : ''}
      </span>
      <button
        type="button"
        className={secondaryButtonClass}
        disabled={services.signingOut}
        onClick={() => void services.signOutNow()}
      >
        Sign out
      </button>
    </div>
  );
}

/** The app's version, and the update button or what the update is doing. */
function VersionFooter({ services }: { services: Services }) {
  const { version, updateStatus } = services;
  return (
    <footer className="settings-footer">
      <span>{version ? `Velmora ${version}` : 'Velmora'}</span>
      {updateStatus !== null ? (
        <span className="settings-update-status" role="status">
          {updateStatus}
        </span>
      ) : (
        <button type="button" className={linkButtonClass} onClick={() => void services.checkForUpdates()}>
          Check for updates
        </button>
      )}
    </footer>
  );
}

/**
 * Which hotkey is being set and the problems shown under them; a pressed key sets, clears (Delete)
 * or cancels (Esc) the one being set.
 */
function useHotkeyCapture() {
  const { settings, updateSettings, inputs } = useAppState();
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

  return { capturing, problems, toggleCapture };
}

/** The five hotkeys, each set by pressing its keys. */
function HotkeysEditor() {
  const { settings, updateSettings, hotkeyProblems } = useAppState();
  const { capturing, problems, toggleCapture } = useHotkeyCapture();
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
