// The watch setup's choice of what to watch: OBS's video sources and the windows and displays of
// the desktop, with the saved source kept choosable when it is not found any more.
import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { inputClass, labelClass, secondaryButtonClass } from '../../base/styles';
import {
  captureAllowed,
  captureTargetOf,
  listCaptureInstances,
  listCaptureTargets,
  sharedObsCall,
  type CaptureTarget,
  type WindowInstanceInfo,
} from '../capture/captureClient';
import { listObsVideoSources } from '../../obs/obsConnection';
import { watchSetupTexts as texts } from './setupTexts';
import { choiceOf, savedWindowChoice, targetText, type FollowedTarget } from './setupWatch';
import type { WatchSettings } from '../../model/watchSettings';

/**
 * Which target the console's saved window watch takes, asked of the shell once the windows are
 * listed (and again when the saved window changes); undefined until it answers.
 */
function useFollowedTarget(
  saved: WatchSettings | null,
  targets: CaptureTarget[] | null,
  inputId: string,
): FollowedTarget {
  const [followed, setFollowed] = useState<{ source: string; label: string | null; target: string | null } | null>(
    null,
  );
  const windowWatch = saved !== null && saved.kind === 'screen' && saved.source.startsWith('window:');
  const source = windowWatch ? saved.source : null;
  const label = windowWatch ? saved.label : null;
  useEffect(() => {
    if (source === null || targets === null) return;
    let gone = false;
    void captureTargetOf(source, label, inputId).then((target) => {
      if (!gone) setFollowed({ source, label, target: target?.id ?? null });
    });
    return () => {
      gone = true;
    };
  }, [source, label, targets, inputId]);
  return followed !== null && followed.source === source && followed.label === label ? followed.target : undefined;
}

/**
 * What tells the listed windows apart and which consoles follow each, asked of the shell once the
 * windows are listed and again whenever the console's saved watch changes (a window moved to it).
 */
function useInstances(saved: WatchSettings | null, targets: CaptureTarget[] | null): WindowInstanceInfo[] {
  const [instances, setInstances] = useState<WindowInstanceInfo[]>([]);
  const savedKey = saved ? JSON.stringify([saved.source, saved.label, saved.instance ?? null]) : '';
  useEffect(() => {
    if (targets === null) return;
    let gone = false;
    void listCaptureInstances().then((found) => {
      if (!gone) setInstances(found);
    });
    return () => {
      gone = true;
    };
  }, [targets, savedKey]);
  return instances;
}

/**
 * Loads what can be watched once: OBS's video sources, then, when pictures of the screen are
 * allowed, its windows and displays, what tells the windows apart, and which of them the console's
 * saved window watch takes.
 */
export function useWatchables(saved: WatchSettings | null, inputId: string) {
  const [obsSources, setObsSources] = useState<string[] | null>(null);
  const [targets, setTargets] = useState<CaptureTarget[] | null>(null);
  const [needsPermission, setNeedsPermission] = useState(false);
  const gone = useRef(false);
  const followed = useFollowedTarget(saved, targets, inputId);
  const instances = useInstances(saved, targets);
  const loadTargets = async () => {
    const found = await listCaptureTargets().catch((): CaptureTarget[] => []);
    if (!gone.current) setTargets(found);
  };

  useEffect(() => {
    gone.current = false;
    void (async () => {
      const names = await sharedObsCall()
        .then(listObsVideoSources)
        .catch((): string[] => []);
      if (gone.current) return;
      setObsSources(names);
      if (await captureAllowed(false)) await loadTargets();
    })();
    return () => {
      gone.current = true;
    };
  }, []);

  const askCapture = async () => {
    if (!(await captureAllowed(true))) {
      if (!gone.current) setNeedsPermission(true);
      return;
    }
    if (gone.current) return;
    setNeedsPermission(false);
    await loadTargets();
  };

  return { obsSources, targets, followed, instances, needsPermission, askCapture };
}

export interface SourcePickerProps {
  choice: string;
  obsSources: string[] | null;
  targets: CaptureTarget[] | null;
  /** What tells the windows apart, and the names of the consoles (by id) and the one set up. */
  instances: readonly WindowInstanceInfo[];
  consoleNames: ReadonlyMap<string, string>;
  inputId: string;
  saved: WatchSettings | null;
  needsPermission: boolean;
  onChoose: (choice: string) => void;
  onAskCapture: () => void;
  /** Shown right below the list. */
  children?: ReactNode;
}

/**
 * The saved watch's entry when it is chosen but not among the sources found now: its OBS source
 * or display is not listed, or its window is followed nowhere (the window that may have its id
 * now is listed on its own).
 */
function missingSaved(
  choice: string,
  saved: WatchSettings | null,
  obsSources: string[] | null,
  targets: CaptureTarget[] | null,
) {
  if (saved === null) return null;
  const name = saved.kind === 'obs' ? saved.source : (saved.label ?? texts.savedWindow);
  const entry = { value: choice, text: `${name}${texts.notFoundNow}` };
  if (choice === savedWindowChoice && saved.kind === 'screen') return entry;
  if (choiceOf(saved) !== choice) return null;
  const found =
    saved.kind === 'obs'
      ? (obsSources ?? []).includes(saved.source)
      : (targets ?? []).some((t) => t.id === saved.source);
  return found ? null : entry;
}

export function SourcePicker(props: SourcePickerProps) {
  const { choice, obsSources, targets, saved, needsPermission } = props;
  const id = useId();
  const missing = missingSaved(choice, saved, obsSources, targets);
  return (
    <div className="source-picker">
      <label className={labelClass} htmlFor={id}>
        {texts.watch}
      </label>
      <select id={id} className={inputClass} value={choice} onChange={(e) => props.onChoose(e.target.value)}>
        <option value="">{texts.choose}</option>
        {missing !== null && <option value={missing.value}>{missing.text}</option>}
        {obsSources !== null && obsSources.length > 0 && (
          <optgroup label={texts.obsGroup}>
            {obsSources.map((name) => (
              <option key={name} value={`obs:${name}`}>
                {name}
              </option>
            ))}
          </optgroup>
        )}
        {targets !== null && targets.length > 0 && (
          <optgroup label={texts.screenGroup}>
            {targets.map((target) => (
              <option key={target.id} value={`screen:${target.id}`}>
                {targetText(target, targets, props.instances, props.consoleNames, props.inputId)}
              </option>
            ))}
          </optgroup>
        )}
      </select>
      {props.children}
      {obsSources !== null && obsSources.length === 0 && (
        <p className="source-picker-note warning">{texts.noObsSources}</p>
      )}
      {targets === null && (
        <>
          <button type="button" className={secondaryButtonClass} onClick={props.onAskCapture}>
            {texts.askCapture}
          </button>
          {needsPermission && <p className="source-picker-note warning">{texts.captureRefused}</p>}
        </>
      )}
    </div>
  );
}
