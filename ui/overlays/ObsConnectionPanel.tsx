// The OBS connection panel at the foot of the overlays screen: the port and password the app uses
// to reach OBS's WebSocket server, filled from what is stored each time the panel is opened, or from
// OBS's own settings file on request; "Save and connect" keeps them for the whole app and connects.
import { useState } from 'react';
import { classNames, inputClass, labelClass, secondaryButtonClass } from '../base/styles';
import { connectObs, obsErrorText } from '../obs/obsConnection';
import { defaultObsPort, loadObsSettings, readObsPort, readObsSettingsFile, saveObsSettings } from '../obs/obsSettings';

export const obsPanelTexts = {
  title: 'OBS connection',
  hint: 'In OBS: Tools → WebSocket Server Settings → Enable WebSocket server.',
  read: 'Read from OBS',
  save: 'Save and connect',
  noFile: "Couldn't find OBS's WebSocket settings on this computer. Is OBS 28 or later installed?",
  connected: 'Connected to OBS.',
} as const;

interface Message {
  text: string;
  failure: boolean;
}

/** The panel's fields and message, and what its buttons do. */
function useObsPanel() {
  const [port, setPort] = useState(String(defaultObsPort));
  const [password, setPassword] = useState('');
  const [message, setMessage] = useState<Message | null>(null);

  const fill = (settings: { port: number; password: string | null }) => {
    setPort(String(settings.port));
    setPassword(settings.password ?? '');
  };

  const onToggle = (open: boolean) => {
    if (open) void loadObsSettings().then(fill);
  };

  const readFromObs = async () => {
    const settings = await readObsSettingsFile();
    if (settings) fill(settings);
    else setMessage({ text: obsPanelTexts.noFile, failure: true });
  };

  const saveAndConnect = async () => {
    const settings = { port: readObsPort(port), password: password === '' ? null : password };
    try {
      await saveObsSettings(settings);
    } catch {
      return;
    }
    try {
      await connectObs(settings);
      setMessage({ text: obsPanelTexts.connected, failure: false });
    } catch (e) {
      setMessage({ text: obsErrorText(e), failure: true });
    }
  };

  return { port, setPort, password, setPassword, message, onToggle, readFromObs, saveAndConnect };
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
  const { message, onToggle, readFromObs, saveAndConnect, ...fields } = useObsPanel();
  return (
    <details className="obs-panel" onToggle={(e) => onToggle(e.currentTarget.open)}>
      <summary className={labelClass}>{obsPanelTexts.title}</summary>
      <div className="obs-panel-body">
        <p className="obs-panel-hint">{obsPanelTexts.hint}</p>
        <button type="button" className={secondaryButtonClass} onClick={() => void readFromObs()}>
          {obsPanelTexts.read}
        </button>
        <ObsFields {...fields} />
        <button type="button" className={secondaryButtonClass} onClick={() => void saveAndConnect()}>
          {obsPanelTexts.save}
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
