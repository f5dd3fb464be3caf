// The state behind the overlays screen: the user's overlays as last read and the one selected, the
// working copy of its settings, the question waiting for an answer, the message, and what the
// screen's buttons do with them.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { getDataClient, type DataClient } from '../cloud/dataClient';
import { useAppState } from '../hunts/appState';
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
import type { Overlay, OverlaySettings, OverlaySize } from './overlayRecords';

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

/** The overlays as last read, read when the screen opens and when the user changes, and the one selected. */
function useOverlayList(client: DataClient, userId: string | null) {
  const [loaded, setLoaded] = useState(false);
  const [overlays, setOverlays] = useState<Overlay[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  // Only the answer of the latest load is shown: an older one that arrives late holds an older list.
  const loads = useRef(0);
  // The overlay a load in flight is to select when it lands (a new overlay), unless the user picks one first.
  const toSelect = useRef<string | null>(null);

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

  const overlay = overlays.find((o) => o.id === selected) ?? null;
  return { loaded, overlays, selected, setSelected, overlay, toSelect, load };
}

/** The working copy of the overlay's settings: a new record or a change in the hunts on the go starts it afresh. */
function useWorkingCopy(overlay: Overlay | null, onTheGoIds: ReadonlySet<string>) {
  const [working, setWorking] = useState<WorkingCopy>({ overlay: null, onTheGo: 0, settings: null });
  let copy = working;
  if (working.overlay !== overlay || working.onTheGo !== onTheGoIds.size) {
    copy = { overlay, onTheGo: onTheGoIds.size, settings: overlay ? savedOnTheGo(overlay, onTheGoIds) : null };
    setWorking(copy);
  }
  const edit = (change: Partial<OverlaySettings>) =>
    setWorking((w) => (w.settings ? { ...w, settings: { ...w.settings, ...change } } : w));
  return { settings: copy.settings, edit };
}

/** Everything the overlays screen shows and keeps while it is open. */
function useOverlaysState() {
  const { session, hunts, inputs } = useAppState();
  const userId = session ? session.user.id : null;
  const client = getDataClient();
  const list = useOverlayList(client, userId);
  const [message, setMessage] = useState<ScreenMessage | null>(null);
  const [confirmation, setConfirmation] = useState<Confirmation | null>(null);
  const [measured, setMeasured] = useState<{ token: string; size: OverlaySize } | null>(null);
  const creating = useRef(false);

  const onTheGo = useMemo(() => huntsOnTheGo(hunts), [hunts]);
  const onTheGoIds = useMemo(() => new Set(onTheGo.map((h) => h.id)), [onTheGo]);
  const setup = useMemo(() => countingSetup(inputs, onTheGoIds), [inputs, onTheGoIds]);
  const { overlay } = list;
  const working = useWorkingCopy(overlay, onTheGoIds);
  const measuredSize = overlay && measured?.token === overlay.token ? measured.size : null;
  const confirm = confirmation && overlay && confirmation.overlayId === overlay.id ? confirmation.kind : null;

  return {
    client,
    list,
    overlay,
    settings: working.settings,
    working,
    onTheGo,
    onTheGoIds,
    setup,
    creating,
    message,
    setMessage,
    setConfirmation,
    confirm,
    setMeasured,
    measuredSize,
  };
}

type OverlaysState = ReturnType<typeof useOverlaysState>;

/** Picking, making, renewing the link of and deleting overlays: each reads the list again after. */
function listActions({ client, list, overlay, creating, setMessage, setConfirmation }: OverlaysState) {
  const { load } = list;
  function pick(id: string) {
    list.toSelect.current = null;
    list.setSelected(id);
    setMessage(null);
    setConfirmation(null);
  }
  async function create() {
    // A second click while one is being made would make a second overlay of the same name.
    if (creating.current) return;
    creating.current = true;
    try {
      const made = await createOverlay(client, list.overlays);
      if (typeof made !== 'string') {
        setMessage(made);
        return;
      }
      list.toSelect.current = made;
      await load();
    } finally {
      creating.current = false;
    }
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
    list.setSelected(null);
    await load();
  }
  return { pick, create, newLink, remove };
}

/** Editing, saving, placing in OBS and copying the link of the selected overlay. */
function editActions({
  client,
  list,
  overlay,
  settings,
  working,
  onTheGoIds,
  measuredSize,
  setMessage,
}: OverlaysState) {
  function edit(change: Partial<OverlaySettings>) {
    working.edit(change);
    setMessage(null);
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
    await Promise.all([resized(), list.load()]);
  }
  async function placeInObs() {
    if (!overlay || !settings) return;
    setMessage(await addToObs(overlay, savedOnTheGo(overlay, onTheGoIds), settings, measuredSize));
  }
  async function copyLink(link: string) {
    if (await copyText(link)) setMessage(done(overlaysTexts.copied));
  }
  return { edit, save, placeInObs, copyLink };
}

/** The overlays screen's state and actions. */
export function useOverlays() {
  const state = useOverlaysState();
  return { ...state, ...listActions(state), ...editActions(state) };
}

export type OverlaysScreenState = ReturnType<typeof useOverlays>;
