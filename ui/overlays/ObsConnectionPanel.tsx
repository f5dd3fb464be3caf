// The OBS connection panel at the foot of the overlays screen: the port and password the app uses
// to reach OBS's WebSocket server, filled from what is stored each time the panel is opened, or from
// OBS's own settings file on request; "Save and connect" keeps them for the whole app and connects,
// showing while it works (a keyring waiting to be unlocked may take its time) and why it failed.
import { useRef, useState } from 'react';
import { classNames, inputClass, labelClass, secondaryButtonClass } from '../base/styles';
import { connectObs, obsErrorText } from '../obs/obsConnection';
import { defaultObsPort, loadObsSettings, readObsPort, readObsSettingsFile, saveObsSettings } from '../obs/obsSettings';

export const obsPanelTexts = {
  title: 'OBS connection',
  hint: 'In OBS: Tools → WebSocket Server Settings → Enable WebSocket server.',
  read: 'Read from OBS',
  save: 'Save and connect',
  saving: 'Saving…',
  connecting: 'Connecting…',
  keyringFailed: 'The keyring failed without saying why.',
  noFile: "Couldn't find OBS's WebSocket settings on this computer. Is OBS 28 or later installed?",
  connected: 'Connected to OBS.',
} as const;

interface Message {
  text: string;
  failure: boolean;
}

/** What "Save and connect" is doing: storing in the keyring, or connecting. */
type Busy = 'saving' | 'connecting' | null;

/** The keychain's own text for a failure (the shell's answer is that text). */
function keyringText(error: unknown): string {
  const text = typeof error === 'string' ? error : error instanceof Error ? error.message : '';
  return text.trim() === '' ? obsPanelTexts.keyringFailed : text;
}

/**
 * The panel's fields and message, and what its buttons do. The stored settings and OBS's file are
 * read while the hunter may go on: what they typed or asked for last stays, so a read that comes
 * back after a later edit or a later "Read from OBS" is dropped.
 */
function useObsPanel() {
  const [port, setPortField] = useState(String(defaultObsPort));
  const [password, setPasswordField] = useState('');
  const [message, setMessage] = useState<Message | null>(null);
  const [busy, setBusy] = useState<Busy>(null);
  // Counts the hunter's edits and requests; a read fills the fields only if none came after it.
  const edits = useRef(0);

  const fill = (settings: { port: number; password: string | null }) => {
    setPortField(String(settings.port));
    setPasswordField(settings.password ?? '');
  };

  const setPort = (value: string) => {
    edits.current += 1;
    setPortField(value);
  };

  const setPassword = (value: string) => {
    edits.current += 1;
    setPasswordField(value);
  };

  const onToggle = (open: boolean) => {
    if (!open) return;
    const asked = edits.current;
    void loadObsSettings().then((settings) => {
      if (edits.current === asked) fill(settings);
    });
  };

  const readFromObs = async () => {
    const asked = ++edits.current;
    const settings = await readObsSettingsFile();
    if (!settings) setMessage({ text: obsPanelTexts.noFile, failure: true });
    else if (edits.current === asked) fill(settings);
  };

  const saveAndConnect = async () => {
    if (busy) return;
    const settings = { port: readObsPort(port), password: password === '' ? null : password };
    setMessage(null);
    setBusy('saving');
    try {
      await saveObsSettings(settings);
    } catch (e) {
      // Not kept for the next start: the hunter must know, and nothing is connected.
      setMessage({ text: keyringText(e), failure: true });
      setBusy(null);
      return;
    }
    setBusy('connecting');
    try {
      await connectObs(settings);
      setMessage({ text: obsPanelTexts.connected, failure: false });
    } catch (e) {
      setMessage({ text: obsErrorText(e), failure: true });
    }
    setBusy(null);
  };

  return { port, setPort, password, setPassword, message, busy, onToggle, readFromObs, saveAndConnect };
}

interface FieldsProps {
  port: string;
  setPort: (port: string) => void;
  password: string;
  setPassword: (password: string) => void;
}

function ObsFields({ port, setPort, password, setPassword }: FieldsProps) {
  return (
    <>
      <label className="obs-panel-row">
        <span className={labelClass}>Port</span>
        <input
          className={classNames(inputClass, 'obs-panel-port')}
          type="text"
          inputMode="numeric"
          autoComplete="off"
          spellCheck={false}
          value={port}
          onChange={(e) => setPort(e.target.value)}
        />
      </label>
      <label className="obs-panel-row">
        <span className={labelClass}>Password</span>
        <input
          className={inputClass}
          type="password"
          autoComplete="off"
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
      </label>
    </>
  );
}

export function ObsConnectionPanel() {
  const { message, busy, onToggle, readFromObs, saveAndConnect, ...fields } = useObsPanel();
  return (
    <details className="obs-panel" onToggle={(e) => onToggle(e.currentTarget.open)}>
      <summary className={labelClass}>{obsPanelTexts.title}</summary>
      <div className="obs-panel-body">
        <p className="obs-panel-hint">{obsPanelTexts.hint}</p>
        <button type="button" className={secondaryButtonClass} onClick={() => void readFromObs()}>
          {obsPanelTexts.read}
        </button>
        <ObsFields {...fields} />
        <button
          type="button"
          className={secondaryButtonClass}
          disabled={busy !== null}
          aria-busy={busy !== null}
          onClick={() => void saveAndConnect()}
        >
          {busy === null ? obsPanelTexts.save : obsPanelTexts[busy]}
        </button>
        {message && (
          <p
            className={classNames('obs-panel-message', message.failure ? 'is-failure' : 'is-done')}
            role={message.failure ? 'alert' : 'status'}
          >
            {message.text}
          </p>
        )}
      </div>
    </details>
  );
}
