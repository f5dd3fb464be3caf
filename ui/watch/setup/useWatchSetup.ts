// The state behind the watch setup screen: the console and its chosen source, the picture and what
// is being drawn or edited; what follows from them (the step, whether the watch is ready); and the
// screen's actions, each of which writes the console's watch at once.
import { useRef, useState } from 'react';
import { useAppState } from '../../hunts/appState';
import { captureTargetOf, type Picture } from '../capture/captureClient';
import { cropPicture } from '../capture/pictures';
import { readingProfileFor } from '../text/profiles';
import { maxDifference } from '../regions/regionMatching';
import { useBoxFinder } from './setupFinder';
import { usePreviewLoop } from './setupPreview';
import { watchSetupTexts as texts } from './setupTexts';
import {
  bigEnough,
  chosenSource,
  followersOf,
  releasedFor,
  repointedWatch,
  textLocatedShiny,
  watchOf,
  withSavedBox,
  writeConsoleWatch,
} from './setupWatch';
import { useSourceChoice } from './setupChoice';
import { encodeReference, regionDefaults, type Box, type WatchSettings } from '../../model/watchSettings';

/** The screen's own state, beside the console it sets up and the watch it has for the chosen source. */
function useSetupState(inputId: string) {
  const app = useAppState();
  const input = app.inputs.find((i) => i.id === inputId) ?? null;
  const saved = input?.auto ?? null;
  const hunt = input?.huntId ? (app.hunts.find((h) => h.id === input.huntId) ?? null) : null;

  const source = useSourceChoice(input, inputId);
  const [picture, setPicture] = useState<Picture | null>(null);
  const [aspect, setAspect] = useState(16 / 9);
  const [drawing, setDrawing] = useState(false);
  const [drawn, setDrawn] = useState<Box | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [differences, setDifferences] = useState<Record<string, number>>({});
  const [problem, setProblem] = useState<string | null>(null);
  // The other consoles that followed the window chosen: it moves from them to this console.
  const [moving, setMoving] = useState<{ choice: string; from: string[] } | null>(null);
  const finder = useBoxFinder(inputId, hunt?.id ?? null);
  const current = source.chosen ? watchOf(saved, source.chosen) : null;
  // The console's own watch is seen as the console counts it; another choice as the window itself.
  const pictured = source.chosen && current ? { ...source.chosen, watch: inputId } : source.chosen;
  usePreviewLoop(pictured, !drawing, current?.regions ?? [], {
    picture: setPicture,
    differences: setDifferences,
    problem: setProblem,
  });
  // The finder keeps its box off the shiny box as it is when the third encounter is counted.
  const shinyBox = useRef<Box | null>(null);
  shinyBox.current = current?.shiny?.box ?? null;

  const setters = { setPicture, setAspect, setDrawing, setDrawn, setEditing, setDifferences, setProblem, setMoving };
  const movingFrom = moving?.choice === source.choice ? moving.from : [];
  const released = releasedFor(moving?.choice === source.choice ? moving : null);
  return {
    app,
    inputId,
    input,
    saved,
    hunt,
    ...source,
    pictured,
    current,
    finder,
    shinyBox,
    ...setters,
    picture,
    aspect,
    drawing,
    drawn,
    editing,
    differences,
    problem,
    movingFrom,
    released,
  };
}

type SetupState = ReturnType<typeof useSetupState>;

/** What the screen shows follows from its state: the step, whether the watch is ready, the match. */
function setupView({ saved, hunt, current, chosen, mode, differences, drawing, editing, finder }: SetupState) {
  const threshold = saved?.threshold ?? regionDefaults.threshold;
  const enabled = current?.regions.filter((r) => r.enabled) ?? [];
  const matchValue = enabled.every((r) => r.id in differences)
    ? maxDifference(enabled.map((r) => differences[r.id]))
    : null;
  const profile = readingProfileFor(hunt?.label.gameSlug || null);
  const textLocated = textLocatedShiny(current, profile);
  const flow = finder.flow;
  const ready =
    current !== null &&
    (mode === 'text' ? current.text !== null : enabled.length > 0) &&
    !drawing &&
    flow === null &&
    editing === null;
  // A watch that reads the screen has no box yet: in boxes mode it is set up like a new box watch.
  const hasBoxes = current !== null && current.regions.length > 0;
  const boxWanted = !hasBoxes || editing !== null;
  const step = ready ? 4 : drawing || flow?.stage === 'found' || flow?.stage === 'failed' ? 3 : chosen ? 2 : 1;
  return { threshold, enabled, matchValue, profile, textLocated, flow, ready, hasBoxes, boxWanted, step };
}

/**
 * Writing the console: always onto the newest copy of it, and only while it still watches the
 * chosen source. A watch written for a window another console followed takes it from that console.
 */
function setupWrites({ app, inputId, chosen, released }: SetupState) {
  const write = (change: (input: { auto: WatchSettings | null }) => WatchSettings | null) =>
    writeConsoleWatch(app.inputs, app.updateInputs, inputId, change, released);
  const writeCurrent = (change: (watch: WatchSettings) => WatchSettings | null) => {
    if (chosen === null) return;
    write((i) => {
      const same = watchOf(i.auto, chosen);
      return same ? change(same) : i.auto;
    });
  };
  return { write, writeCurrent, stopAuto: () => write(() => null) };
}

type SetupWrites = ReturnType<typeof setupWrites>;

/**
 * Once a window is chosen from the list: the evidence of its instance, which a watch written for it
 * saves, and, when it shows the game of the console's saved window watch, that watch pointed at it
 * at once, keeping its boxes, shiny box and rules.
 */
async function takeChosenWindow(state: SetupState, next: string, from: string[]) {
  const { app, inputId, saved, watchables } = state;
  const target = watchables.targets?.find((t) => `screen:${t.id}` === next);
  if (!target || !target.id.startsWith('window:')) return;
  const now = await captureTargetOf(target.id, target.label);
  if (state.latestChoice.current !== next) return;
  state.setFresh({ choice: next, instance: now?.instance ?? null });
  const repointed = now && repointedWatch(saved, next, watchables.targets, watchables.instances, inputId);
  if (!repointed || !saved) return;
  const instance = now.instance;
  writeConsoleWatch(
    app.inputs,
    app.updateInputs,
    inputId,
    (i) => (watchOf(i.auto, saved) ? { ...repointed, ...(instance ? { instance } : {}) } : i.auto),
    releasedFor({ choice: next, from }),
  );
}

/** Choosing a source, drawing a box by hand, and the finder. */
function setupActions(state: SetupState, { write, writeCurrent }: SetupWrites) {
  const { chosen, current, editing, finder, inputId, saved, watchables } = state;
  const choose = (next: string) => {
    const from = followersOf(next, watchables.instances, inputId);
    state.setMoving(from.length > 0 ? { choice: next, from } : null);
    state.setChoice(next);
    state.setDrawing(false);
    state.setDrawn(null);
    state.setPicture(null);
    state.setDifferences({});
    finder.end();
    // The console's own watch needs nothing more.
    const named = next.startsWith('screen:')
      ? chosenSource(next, watchables.targets, saved, watchables.followed)
      : null;
    if (named && !watchOf(saved, named)) void takeChosenWindow(state, next, from);
  };
  const startDrawing = () => {
    state.setDrawing(true);
    state.setDrawn(null);
  };
  const endDrawing = () => {
    state.setDrawing(false);
    state.setDrawn(null);
  };
  const saveBox = (box: Box, reference: string) => {
    if (chosen === null) return;
    const newId = crypto.randomUUID().slice(0, 8);
    write((i) => withSavedBox({ chosen, saved: i.auto, editing, box, reference, newId }));
    state.setEditing(null);
  };
  const startFinder = () => {
    if (chosen === null) return;
    state.setProblem(null);
    finder.start(state.pictured ?? chosen, () => state.shinyBox.current);
  };
  const switchToBoxes = () => {
    state.setMode('boxes');
    if (current?.text && current.regions.length > 0) writeCurrent((w) => ({ ...w, text: null }));
  };
  const useFound = () => {
    if (finder.flow?.stage !== 'found') return;
    saveBox(finder.flow.box, finder.flow.reference);
    finder.end();
  };
  const drawMyself = () => {
    finder.end();
    startDrawing();
  };
  return { choose, startDrawing, endDrawing, saveBox, startFinder, switchToBoxes, useFound, drawMyself };
}

type SetupActions = ReturnType<typeof setupActions>;

/** Takes the box drawn by hand: as the shiny box, or cut from the picture as a box to watch. */
async function takeDrawnBox(state: SetupState, { writeCurrent }: SetupWrites, actions: SetupActions) {
  const { drawn, picture, setProblem } = state;
  if (state.editing === 'shiny') {
    if (!bigEnough(drawn) || state.current === null) {
      setProblem(texts.shinyTooSmall);
      return;
    }
    writeCurrent((w) => ({ ...w, shiny: { box: drawn, level: w.shiny?.level ?? 'recommended' } }));
    state.setEditing(null);
    actions.endDrawing();
    setProblem(null);
    return;
  }
  if (picture === null || !bigEnough(drawn)) {
    setProblem(texts.tooSmall);
    return;
  }
  let reference: string;
  try {
    reference = encodeReference(await cropPicture(picture, drawn));
  } catch {
    setProblem(texts.unreadablePicture);
    return;
  }
  actions.saveBox(drawn, reference);
  actions.endDrawing();
  setProblem(null);
}

/** Everything the watch setup screen of one console shows and does. */
export function useWatchSetup(inputId: string) {
  const state = useSetupState(inputId);
  const writes = setupWrites(state);
  const actions = setupActions(state, writes);
  const takeDrawn = () => void takeDrawnBox(state, writes, actions);
  return { ...state, ...setupView(state), ...writes, ...actions, takeDrawn };
}

export type WatchSetup = ReturnType<typeof useWatchSetup>;
