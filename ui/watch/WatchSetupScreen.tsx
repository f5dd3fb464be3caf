// Setting up auto counting for one console: what to watch, and whether to count by boxes on the
// picture (found while the user counts three encounters, or drawn on a frozen picture) or by
// reading the screen; which Pokémon each box counts for, the shiny alert and how closely boxes
// must match. Every change goes into the console's watch at once; there is no save step.
import { useRef, useState } from 'react';
import { classNames, labelClass, linkButtonClass } from '../base/styles';
import { dragRegion, TitleBar } from '../base/TitleBar';
import { useAppState } from '../hunts/appState';
import { BoxEditor } from './BoxEditor';
import type { Picture } from './captureClient';
import { cropPicture } from './pictures';
import { readingProfileFor } from './profiles';
import { ReadScreenPanel } from './ReadScreenPanel';
import { boxesOverlap, maxDifference } from './regionMatching';
import { useBoxFinder } from './setupFinder';
import { usePreviewLoop } from './setupPreview';
import { watchSetupTexts as texts } from './setupTexts';
import {
  bigEnough,
  replacedName,
  textLocatedShiny,
  watchOf,
  wholePictureShiny,
  withoutRegion,
  withRegion,
  withSavedBox,
  writeConsoleWatch,
} from './setupWatch';
import { useSourceChoice } from './setupChoice';
import { SourcePicker } from './SourcePicker';
import { TeachMarking } from './TeachMarking';
import { WatchSetupBoxes } from './WatchSetupBoxes';
import { WatchSetupMatching } from './WatchSetupMatching';
import { WatchSetupActions } from './WatchSetupActions';
import { boxMarks, Hint, ReadyNote, Steps } from './WatchSetupParts';
import { WatchSetupShiny } from './WatchSetupShiny';
import { encodeReference, regionDefaults, type Box, type WatchSettings } from '../hunts/watchSettings';

export interface WatchSetupScreenProps {
  inputId: string;
  onBack: () => void;
}

export function WatchSetupScreen({ inputId, onBack }: WatchSetupScreenProps) {
  const { inputs, updateInputs, settings, hunts, shownTallies, pressInput, readAutoStatus } = useAppState();
  const input = inputs.find((i) => i.id === inputId) ?? null;
  const saved = input?.auto ?? null;
  const hunt = input?.huntId ? (hunts.find((h) => h.id === input.huntId) ?? null) : null;

  const { watchables, choice, setChoice, mode, setMode, chosen } = useSourceChoice(input);
  const [picture, setPicture] = useState<Picture | null>(null);
  const [aspect, setAspect] = useState(16 / 9);
  const [drawing, setDrawing] = useState(false);
  const [drawn, setDrawn] = useState<Box | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [differences, setDifferences] = useState<Record<string, number>>({});
  const [problem, setProblem] = useState<string | null>(null);
  const finder = useBoxFinder(inputId, hunt?.id ?? null);
  const current = chosen ? watchOf(saved, chosen) : null;
  usePreviewLoop(chosen, !drawing, current?.regions ?? [], {
    picture: setPicture,
    differences: setDifferences,
    problem: setProblem,
  });
  // The finder keeps its box off the shiny box as it is when the third encounter is counted.
  const shinyBox = useRef<Box | null>(null);
  shinyBox.current = current?.shiny?.box ?? null;

  if (input === null) return null;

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

  // Writing the console: always onto the newest copy of it, and only while it still watches the chosen source.
  const write = (change: (input: { auto: WatchSettings | null }) => WatchSettings | null) =>
    writeConsoleWatch(inputs, updateInputs, inputId, change);
  const writeCurrent = (change: (watch: WatchSettings) => WatchSettings | null) => {
    if (chosen === null) return;
    write((i) => {
      const same = watchOf(i.auto, chosen);
      return same ? change(same) : i.auto;
    });
  };

  const choose = (next: string) => {
    setChoice(next);
    setDrawing(false);
    setDrawn(null);
    setPicture(null);
    setDifferences({});
    finder.end();
  };
  const startDrawing = () => {
    setDrawing(true);
    setDrawn(null);
  };
  const endDrawing = () => {
    setDrawing(false);
    setDrawn(null);
  };
  const saveBox = (box: Box, reference: string) => {
    if (chosen === null) return;
    const newId = crypto.randomUUID().slice(0, 8);
    write((i) => withSavedBox({ chosen, saved: i.auto, editing, box, reference, newId }));
    setEditing(null);
  };
  const takeDrawnBox = async () => {
    if (editing === 'shiny') {
      if (!bigEnough(drawn) || current === null) {
        setProblem(texts.shinyTooSmall);
        return;
      }
      writeCurrent((w) => ({ ...w, shiny: { box: drawn, level: w.shiny?.level ?? 'recommended' } }));
      setEditing(null);
      endDrawing();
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
    saveBox(drawn, reference);
    endDrawing();
    setProblem(null);
  };
  const startFinder = () => {
    if (chosen === null) return;
    setProblem(null);
    finder.start(chosen, () => shinyBox.current);
  };
  const switchToBoxes = () => {
    setMode('boxes');
    if (current?.text && current.regions.length > 0) writeCurrent((w) => ({ ...w, text: null }));
  };
  const stopAuto = () => write(() => null);

  const marks = boxMarks({ mode, current, differences, threshold, editing, drawing, drawn, flow, textLocated });
  const autoHotkey = settings.hotkeys.auto;

  return (
    <div className="screen watch-setup">
      <TitleBar>
        <button type="button" className={linkButtonClass} onClick={onBack}>
          {texts.back}
        </button>
        <h1 className={classNames(labelClass, 'title-bar-end')} {...dragRegion}>
          {texts.title(input.name)}
        </h1>
      </TitleBar>
      <div className="screen-body watch-setup-body">
        {mode === 'boxes' && <Steps step={step} />}
        {ready && (
          <ReadyNote hotkey={autoHotkey} what={mode === 'text' ? 'line' : enabled.length > 1 ? 'boxes' : 'box'} />
        )}
        <SourcePicker
          choice={choice}
          obsSources={watchables.obsSources}
          targets={watchables.targets}
          saved={saved}
          followed={watchables.followed}
          needsPermission={watchables.needsPermission}
          onChoose={choose}
          onAskCapture={() => void watchables.askCapture()}
        >
          {mode === 'boxes' && saved !== null && chosen !== null && current === null && (
            <p className="watch-setup-note warning">
              {texts.replaces(replacedName(saved, texts.windowBefore), saved.regions.length)}
            </p>
          )}
        </SourcePicker>
        {chosen !== null && (
          <>
            <Hint mode={mode} drawing={drawing} editing={editing} flow={flow} boxWanted={boxWanted} />
            {(flow?.stage === 'marking' || flow?.stage === 'working') && (
              <TeachMarking
                introEnd={texts.findIntroEnd}
                marks={finder.marks}
                working={flow.stage === 'working'}
                problem={finder.problem}
                onPress={flow.stage === 'marking' ? () => void pressInput(inputId) : null}
                pressDisabled={hunt === null}
                onCancel={finder.end}
              />
            )}
            {flow?.stage === 'failed' && <p className="warning">{flow.problem}</p>}
            <BoxEditor
              picture={flow?.stage === 'found' ? flow.picture : picture}
              aspect={aspect}
              onAspect={setAspect}
              drawing={drawing}
              onDraw={setDrawn}
              marks={marks}
            />
            {mode === 'text' && !drawing && editing !== 'shiny' && (
              <ReadScreenPanel inputId={inputId} watch={chosen} picture={picture} onUseBoxes={switchToBoxes} />
            )}
            <WatchSetupActions
              mode={mode}
              drawing={drawing}
              flow={flow}
              editing={editing}
              boxWanted={boxWanted}
              hasHunt={hunt !== null}
              hasPicture={picture !== null}
              onTakeDrawn={() => void takeDrawnBox()}
              onEndDrawing={endDrawing}
              onUseFound={() => {
                if (flow?.stage !== 'found') return;
                saveBox(flow.box, flow.reference);
                finder.end();
              }}
              onStartFinder={startFinder}
              onDrawMyself={() => {
                finder.end();
                startDrawing();
              }}
              onEndFinder={finder.end}
              onStartDrawing={startDrawing}
              onCancelEditing={() => setEditing(null)}
            />
            {mode === 'boxes' && !drawing && flow === null && editing === null && (
              <p className="watch-setup-switch">
                <button type="button" className={linkButtonClass} onClick={() => setMode('text')}>
                  {texts.readTheScreen}
                </button>
                {hunt !== null && profile === null && <span className="muted">{texts.teachThisGame}</span>}
              </p>
            )}
            {mode === 'boxes' && current !== null && hasBoxes && !drawing && flow === null && (
              <WatchSetupBoxes
                regions={current.regions}
                differences={differences}
                threshold={threshold}
                editing={editing}
                formName={hunt?.label.formName || null}
                tallies={hunt ? shownTallies(hunt.id) : []}
                onChange={(id, change) => writeCurrent((w) => withRegion(w, id, change))}
                onRedraw={setEditing}
                onRemove={(id) => {
                  writeCurrent((w) => withoutRegion(w, id));
                  if (editing === id) setEditing(null);
                }}
                onAdd={() => setEditing('new')}
              />
            )}
            {current !== null &&
              (mode === 'text' ? current.text !== null : current.regions.length > 0) &&
              !drawing &&
              flow === null &&
              editing === null && (
                <WatchSetupShiny
                  shiny={current.shiny}
                  status={readAutoStatus()[inputId]?.shiny ?? null}
                  textLocated={textLocated}
                  onSummary={current.text?.phrase.kind === 'gift'}
                  covered={
                    mode === 'boxes' &&
                    current.shiny !== null &&
                    enabled.some((r) => boxesOverlap(r.box, current.shiny!.box))
                  }
                  onLevel={(level) => writeCurrent((w) => (w.shiny ? { ...w, shiny: { ...w.shiny, level } } : w))}
                  onRedraw={() => setEditing('shiny')}
                  onTurnOff={() => writeCurrent((w) => ({ ...w, shiny: null }))}
                  onSetUp={() => {
                    if (textLocated) writeCurrent((w) => ({ ...w, shiny: wholePictureShiny() }));
                    else setEditing('shiny');
                  }}
                />
              )}
          </>
        )}
        {mode === 'text' && current !== null && !drawing && (
          <p className="watch-setup-stop-row">
            <button type="button" className={classNames(linkButtonClass, 'is-destructive')} onClick={stopAuto}>
              {texts.stopAuto}
            </button>
          </p>
        )}
        {mode === 'boxes' && current !== null && hasBoxes && !drawing && flow === null && (
          <WatchSetupMatching
            matchValue={matchValue}
            threshold={current.threshold}
            cooldownMs={current.cooldownMs}
            onPreset={(p) => writeCurrent((w) => ({ ...w, threshold: p.threshold, cooldownMs: p.cooldownMs }))}
            onThreshold={(t) => writeCurrent((w) => ({ ...w, threshold: t }))}
            onCooldown={(ms) => writeCurrent((w) => ({ ...w, cooldownMs: ms }))}
            onStop={stopAuto}
          />
        )}
        {problem !== null && <p className="screen-problem">{problem}</p>}
      </div>
    </div>
  );
}
