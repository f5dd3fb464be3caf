// The overlays screen: the user's stream overlays as chips, the one being edited with its live
// preview, its link, "Add to OBS" and its settings, and the OBS connection panel. Edits go to a
// working copy that only "Save" writes; the list is read when the screen opens, when the user
// changes and after every change made here. Nothing of it is kept once the screen closes.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import {
  classNames,
  inputClass,
  labelClass,
  linkButtonClass,
  primaryButtonClass,
  secondaryButtonClass,
} from '../base/styles';
import { dragRegion, TitleBar } from '../base/TitleBar';
import { getDataClient } from '../cloud/dataClient';
import { useAppState } from '../hunts/appState';
import { ObsConnectionPanel } from './ObsConnectionPanel';
import { OverlayEditor } from './OverlayEditor';
import { countingSetup, huntsOnTheGo, savedOnTheGo } from './overlayEditing';
import {
  addToObs,
  createOverlay,
  deleteOverlay,
  loadOverlays,
  makeNewLink,
  overlaysTexts,
  resizeAfterSave,
  saveOverlay,
  type ScreenMessage,
} from './overlayOperations';
import { OverlayPreview } from './OverlayPreview';
import { overlayLink, type Overlay, type OverlaySettings, type OverlaySize } from './overlayRecords';

export { overlaysTexts };

/** Most overlays a user keeps. */
export const mostOverlays = 10;

export interface OverlaysScreenProps {
  onBack: () => void;
}

/** The screen's frame: its title bar with the way back, and a scrolling body. */
export function OverlaysFrame({ onBack, children }: { onBack: () => void; children?: ReactNode }) {
  return (
    <div className="overlays-screen">
      <TitleBar>
        <button type="button" className={linkButtonClass} onClick={onBack}>
          ← Back
        </button>
        <h1 className={classNames(labelClass, 'title-bar-end')} {...dragRegion}>
          {overlaysTexts.title}
        </h1>
      </TitleBar>
      <div className="overlays-body">{children}</div>
    </div>
  );
}

/** The settings being edited, and the record and the number of hunts on the go they were taken from. */
interface WorkingCopy {
  overlay: Overlay | null;
  onTheGo: number;
  settings: OverlaySettings | null;
}

/** A question waiting for "Yes" or "No", about the overlay it was asked for. */
interface Confirmation {
  kind: 'link' | 'delete';
  overlayId: string;
}

const done = (text: string): ScreenMessage => ({ text, failure: false });

/** Puts a text on the clipboard; false when the web view refuses. */
async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

export function OverlaysScreen({ onBack }: OverlaysScreenProps) {
  const { session, hunts, inputs } = useAppState();
  const userId = session ? session.user.id : null;
  const client = getDataClient();
  const [loaded, setLoaded] = useState(false);
  const [overlays, setOverlays] = useState<Overlay[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [message, setMessage] = useState<ScreenMessage | null>(null);
  const [confirmation, setConfirmation] = useState<Confirmation | null>(null);
  const [measured, setMeasured] = useState<{ token: string; size: OverlaySize } | null>(null);
  const [working, setWorking] = useState<WorkingCopy>({ overlay: null, onTheGo: 0, settings: null });
  // Only the answer of the latest load is shown: an older one that arrives late holds an older list.
  const loads = useRef(0);
  // The overlay a load in flight is to select when it lands (a new overlay), unless the user picks one first.
  const toSelect = useRef<string | null>(null);
  const creating = useRef(false);

  const onTheGo = useMemo(() => huntsOnTheGo(hunts), [hunts]);
  const onTheGoIds = useMemo(() => new Set(onTheGo.map((h) => h.id)), [onTheGo]);
  const setup = useMemo(() => countingSetup(inputs, onTheGoIds), [inputs, onTheGoIds]);
  const overlay = overlays.find((o) => o.id === selected) ?? null;

  // A new record or a change in the number of hunts on the go starts the working copy afresh.
  let copy = working;
  if (working.overlay !== overlay || working.onTheGo !== onTheGoIds.size) {
    copy = { overlay, onTheGo: onTheGoIds.size, settings: overlay ? savedOnTheGo(overlay, onTheGoIds) : null };
    setWorking(copy);
  }
  const settings = copy.settings;
  const measuredSize = overlay && measured?.token === overlay.token ? measured.size : null;
  const confirm = confirmation && overlay && confirmation.overlayId === overlay.id ? confirmation.kind : null;

  const load = useCallback(async () => {
    if (userId === null) return;
    const mine = ++loads.current;
    const list = await loadOverlays(client);
    if (mine !== loads.current) return;
    const wanted = toSelect.current;
    toSelect.current = null;
    setOverlays(list);
    setLoaded(true);
    setSelected((now) => {
      const id = wanted ?? now;
      return id !== null && list.some((o) => o.id === id) ? id : (list[0]?.id ?? null);
    });
  }, [client, userId]);

  useEffect(() => {
    void load();
  }, [load]);

  useEffect(
    () => () => {
      loads.current += 1;
    },
    [],
  );

  function edit(change: Partial<OverlaySettings>) {
    setWorking((w) => (w.settings ? { ...w, settings: { ...w.settings, ...change } } : w));
    setMessage(null);
  }

  function pick(id: string) {
    toSelect.current = null;
    setSelected(id);
    setMessage(null);
    setConfirmation(null);
  }

  async function create() {
    // A second click while one is being made would make a second overlay of the same name.
    if (creating.current) return;
    creating.current = true;
    try {
      const made = await createOverlay(client, overlays);
      if (typeof made !== 'string') {
        setMessage(made);
        return;
      }
      toSelect.current = made;
      await load();
    } finally {
      creating.current = false;
    }
  }

  async function save() {
    if (!overlay || !settings) return;
    const problem = await saveOverlay(client, overlay.id, settings, Date.now());
    if (problem) {
      setMessage(problem);
      return;
    }
    setMessage(done(overlaysTexts.saved));
    // The list is read again while OBS is asked, so the saved record is there as soon as may be.
    const resized = async () => {
      if (await resizeAfterSave(overlay.id, measuredSize)) setMessage(done(overlaysTexts.savedAndResized));
    };
    await Promise.all([resized(), load()]);
  }

  async function newLink() {
    setConfirmation(null);
    if (!overlay) return;
    const problem = await makeNewLink(client, overlay.id);
    if (problem) {
      setMessage(problem);
      return;
    }
    setMessage(done(overlaysTexts.linkMade));
    await load();
  }

  async function remove() {
    setConfirmation(null);
    if (!overlay) return;
    const problem = await deleteOverlay(client, overlay.id);
    if (problem) {
      setMessage(problem);
      return;
    }
    setSelected(null);
    await load();
  }

  async function placeInObs() {
    if (!overlay || !settings) return;
    setMessage(await addToObs(overlay, savedOnTheGo(overlay, onTheGoIds), settings, measuredSize));
  }

  async function copyLink(link: string) {
    if (await copyText(link)) setMessage(done(overlaysTexts.copied));
  }

  if (!loaded) return <OverlaysFrame onBack={onBack} />;

  const link = overlay ? overlayLink(overlay.token) : '';
  return (
    <OverlaysFrame onBack={onBack}>
      <div className="overlay-chips">
        {overlays.map((o) => (
          <button
            key={o.id}
            type="button"
            className={classNames('overlay-chip', o.id === selected && 'is-selected')}
            aria-pressed={o.id === selected}
            onClick={() => pick(o.id)}
          >
            {o.config.name}
          </button>
        ))}
        {overlays.length < mostOverlays && (
          <button type="button" className={linkButtonClass} onClick={() => void create()}>
            {overlays.length === 0 ? overlaysTexts.makeFirst : overlaysTexts.makeMore}
          </button>
        )}
      </div>

      {overlay && settings && (
        <>
          <OverlayPreview
            key={overlay.token}
            token={overlay.token}
            settings={settings}
            onSize={(size) => setMeasured({ token: overlay.token, size })}
          />
          <div className="overlay-link">
            <input
              className={inputClass}
              type="text"
              readOnly
              aria-label="Link"
              value={link}
              onFocus={(e) => e.currentTarget.select()}
            />
            <button type="button" className={secondaryButtonClass} onClick={() => void copyLink(link)}>
              Copy
            </button>
          </div>
          <button type="button" className={primaryButtonClass} onClick={() => void placeInObs()}>
            Add to OBS
          </button>
          <OverlayEditor settings={settings} onEdit={edit} onTheGo={onTheGo} setup={setup} />
          <div className="overlay-actions">
            <button type="button" className={secondaryButtonClass} onClick={() => void save()}>
              Save
            </button>
            {confirm ? (
              <div className="overlay-confirm">
                <p>{confirm === 'link' ? overlaysTexts.confirmLink : overlaysTexts.confirmDelete}</p>
                <button
                  type="button"
                  className={classNames(linkButtonClass, 'is-danger')}
                  onClick={() => void (confirm === 'link' ? newLink() : remove())}
                >
                  Yes
                </button>
                <button type="button" className={linkButtonClass} onClick={() => setConfirmation(null)}>
                  No
                </button>
              </div>
            ) : (
              <div className="overlay-more">
                <button
                  type="button"
                  className={linkButtonClass}
                  onClick={() => setConfirmation({ kind: 'link', overlayId: overlay.id })}
                >
                  New link
                </button>
                <button
                  type="button"
                  className={classNames(linkButtonClass, 'is-destructive')}
                  onClick={() => setConfirmation({ kind: 'delete', overlayId: overlay.id })}
                >
                  Delete
                </button>
              </div>
            )}
          </div>
        </>
      )}

      {message && (
        <p
          className={classNames('overlays-message', message.failure ? 'is-failure' : 'is-done')}
          role={message.failure ? 'alert' : 'status'}
        >
          {message.text}
        </p>
      )}
      <ObsConnectionPanel />
    </OverlaysFrame>
  );
}
