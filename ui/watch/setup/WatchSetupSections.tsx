// The sections of the watch setup screen, each drawn from the screen's state: the source, the
// picture with what is drawn or found on it, the boxes and the shiny alert, and the rows that stop
// auto counting or tune the match.
import { classNames, linkButtonClass } from '../../base/styles';
import { BoxEditor } from './BoxEditor';
import { ReadScreenPanel } from './ReadScreenPanel';
import { boxesOverlap } from '../regions/regionMatching';
import { watchSetupTexts as texts } from './setupTexts';
import { replacedName, wholePictureShiny, withoutRegion, withRegion, type ChosenSource } from './setupWatch';
import { SourcePicker } from './SourcePicker';
import { TeachMarking } from './TeachMarking';
import type { WatchSetup } from './useWatchSetup';
import { WatchSetupActions } from './WatchSetupActions';
import { WatchSetupBoxes } from './WatchSetupBoxes';
import { WatchSetupMatching } from './WatchSetupMatching';
import { boxMarks, Hint } from './WatchSetupParts';
import { WatchSetupShiny } from './WatchSetupShiny';

interface SectionProps {
  setup: WatchSetup;
}

/** The source to watch, with a warning when choosing another replaces the saved watch. */
export function SetupSource({ setup }: SectionProps) {
  const { watchables, mode, saved, chosen, current, movingFrom } = setup;
  const consoleNames = new Map(setup.app.inputs.map((i) => [i.id, i.name]));
  const moved = movingFrom.map((id) => consoleNames.get(id) ?? texts.aConsole).join(', ');
  return (
    <SourcePicker
      choice={setup.choice}
      obsSources={watchables.obsSources}
      targets={watchables.targets}
      instances={watchables.instances}
      consoleNames={consoleNames}
      inputId={setup.inputId}
      saved={saved}
      needsPermission={watchables.needsPermission}
      onChoose={setup.choose}
      onAskCapture={() => void watchables.askCapture()}
    >
      {moved !== '' && <p className="watch-setup-note warning">{texts.movesHere(moved)}</p>}
      {mode === 'boxes' && saved !== null && chosen !== null && current === null && (
        <p className="watch-setup-note warning">
          {texts.replaces(replacedName(saved, texts.windowBefore), saved.regions.length)}
        </p>
      )}
    </SourcePicker>
  );
}

/** Everything about the chosen source: the picture, the actions under it, the boxes and the shiny alert. */
export function SetupChosen({ setup, chosen }: SectionProps & { chosen: ChosenSource }) {
  const { mode, drawing, editing, flow, finder } = setup;
  return (
    <>
      <Hint mode={mode} drawing={drawing} editing={editing} flow={flow} boxWanted={setup.boxWanted} />
      {(flow?.stage === 'marking' || flow?.stage === 'working') && (
        <TeachMarking
          introEnd={texts.findIntroEnd}
          marks={finder.marks}
          working={flow.stage === 'working'}
          problem={finder.problem}
          onPress={flow.stage === 'marking' ? () => void setup.app.pressInput(setup.inputId) : null}
          pressDisabled={setup.hunt === null}
          onCancel={finder.end}
        />
      )}
      {flow?.stage === 'failed' && <p className="warning">{flow.problem}</p>}
      <SetupPicture setup={setup} />
      {mode === 'text' && !drawing && editing !== 'shiny' && (
        <ReadScreenPanel
          inputId={setup.inputId}
          watch={setup.pictured ?? chosen}
          released={setup.released}
          picture={setup.picture}
          onUseBoxes={setup.switchToBoxes}
        />
      )}
      <SetupActions setup={setup} />
      {mode === 'boxes' && !drawing && flow === null && editing === null && (
        <p className="watch-setup-switch">
          <button type="button" className={linkButtonClass} onClick={() => setup.setMode('text')}>
            {texts.readTheScreen}
          </button>
          {setup.hunt !== null && setup.profile === null && <span className="muted">{texts.teachThisGame}</span>}
        </p>
      )}
      <SetupBoxes setup={setup} />
      <SetupShiny setup={setup} />
    </>
  );
}

/** The picture of the source with the boxes drawn over it, or the one the finder found. */
function SetupPicture({ setup }: SectionProps) {
  const { mode, current, differences, threshold, editing, drawing, drawn, flow, textLocated } = setup;
  const marks = boxMarks({ mode, current, differences, threshold, editing, drawing, drawn, flow, textLocated });
  return (
    <BoxEditor
      picture={flow?.stage === 'found' ? flow.picture : setup.picture}
      aspect={setup.aspect}
      onAspect={setup.setAspect}
      drawing={drawing}
      onDraw={setup.setDrawn}
      marks={marks}
    />
  );
}

function SetupActions({ setup }: SectionProps) {
  return (
    <WatchSetupActions
      mode={setup.mode}
      drawing={setup.drawing}
      flow={setup.flow}
      editing={setup.editing}
      boxWanted={setup.boxWanted}
      hasHunt={setup.hunt !== null}
      hasPicture={setup.picture !== null}
      onTakeDrawn={setup.takeDrawn}
      onEndDrawing={setup.endDrawing}
      onUseFound={setup.useFound}
      onStartFinder={setup.startFinder}
      onDrawMyself={setup.drawMyself}
      onEndFinder={setup.finder.end}
      onStartDrawing={setup.startDrawing}
      onCancelEditing={() => setup.setEditing(null)}
    />
  );
}

/** The boxes watched, while none is being drawn or found. */
function SetupBoxes({ setup }: SectionProps) {
  const { current, hunt, editing, writeCurrent, setEditing } = setup;
  if (setup.mode !== 'boxes' || current === null || !setup.hasBoxes || setup.drawing || setup.flow !== null)
    return null;
  return (
    <WatchSetupBoxes
      regions={current.regions}
      differences={setup.differences}
      threshold={setup.threshold}
      editing={editing}
      formName={hunt?.label.formName || null}
      tallies={hunt ? setup.app.shownTallies(hunt.id) : []}
      onChange={(id, change) => writeCurrent((w) => withRegion(w, id, change))}
      onRedraw={setEditing}
      onRemove={(id) => {
        writeCurrent((w) => withoutRegion(w, id));
        if (editing === id) setEditing(null);
      }}
      onAdd={() => setEditing('new')}
    />
  );
}

/** The shiny alert, once the watch counts and nothing is being drawn, found or edited. */
function SetupShiny({ setup }: SectionProps) {
  const { current, mode, textLocated, writeCurrent, setEditing } = setup;
  if (
    current === null ||
    !(mode === 'text' ? current.text !== null : current.regions.length > 0) ||
    setup.drawing ||
    setup.flow !== null ||
    setup.editing !== null
  )
    return null;
  return (
    <WatchSetupShiny
      shiny={current.shiny}
      status={setup.app.readAutoStatus()[setup.inputId]?.shiny ?? null}
      textLocated={textLocated}
      onSummary={current.text?.phrase.kind === 'gift'}
      covered={
        mode === 'boxes' && current.shiny !== null && setup.enabled.some((r) => boxesOverlap(r.box, current.shiny!.box))
      }
      onLevel={(level) => writeCurrent((w) => (w.shiny ? { ...w, shiny: { ...w.shiny, level } } : w))}
      onRedraw={() => setEditing('shiny')}
      onTurnOff={() => writeCurrent((w) => ({ ...w, shiny: null }))}
      onSetUp={() => {
        if (textLocated) writeCurrent((w) => ({ ...w, shiny: wholePictureShiny() }));
        else setEditing('shiny');
      }}
    />
  );
}

/** Below the chosen source: stopping auto counting, or in boxes mode how closely boxes must match. */
export function SetupFooter({ setup }: SectionProps) {
  const { mode, current, drawing, writeCurrent } = setup;
  return (
    <>
      {mode === 'text' && current !== null && !drawing && (
        <p className="watch-setup-stop-row">
          <button type="button" className={classNames(linkButtonClass, 'is-destructive')} onClick={setup.stopAuto}>
            {texts.stopAuto}
          </button>
        </p>
      )}
      {mode === 'boxes' && current !== null && setup.hasBoxes && !drawing && setup.flow === null && (
        <WatchSetupMatching
          matchValue={setup.matchValue}
          threshold={current.threshold}
          cooldownMs={current.cooldownMs}
          onPreset={(p) => writeCurrent((w) => ({ ...w, threshold: p.threshold, cooldownMs: p.cooldownMs }))}
          onThreshold={(t) => writeCurrent((w) => ({ ...w, threshold: t }))}
          onCooldown={(ms) => writeCurrent((w) => ({ ...w, cooldownMs: ms }))}
          onStop={setup.stopAuto}
        />
      )}
      {setup.problem !== null && <p className="screen-problem">{setup.problem}</p>}
    </>
  );
}
