// The row of actions under the watch setup's picture: taking or cancelling a drawn box, the
// finder's outcome (use the box found, try again, draw it by hand), or the two ways to get a new
// box (find it while counting, or freeze the picture and draw).
import { linkButtonClass, primaryButtonClass, secondaryButtonClass } from '../../base/styles';
import type { FinderFlow } from './setupFinder';
import { watchSetupTexts as texts } from './setupTexts';
import type { SetupMode } from './setupWatch';
import { Actions } from './WatchSetupParts';

export interface WatchSetupActionsProps {
  mode: SetupMode;
  drawing: boolean;
  flow: FinderFlow;
  editing: string | null;
  boxWanted: boolean;
  hasHunt: boolean;
  hasPicture: boolean;
  onTakeDrawn: () => void;
  onEndDrawing: () => void;
  onUseFound: () => void;
  onStartFinder: () => void;
  onDrawMyself: () => void;
  onEndFinder: () => void;
  onStartDrawing: () => void;
  onCancelEditing: () => void;
}

export function WatchSetupActions(props: WatchSetupActionsProps) {
  const { mode, drawing, flow, editing, boxWanted } = props;
  return (
    <Actions>
      {drawing ? (
        <>
          <button type="button" className={primaryButtonClass} onClick={props.onTakeDrawn}>
            {texts.useThisBox}
          </button>
          <button type="button" className={linkButtonClass} onClick={props.onEndDrawing}>
            {texts.cancel}
          </button>
        </>
      ) : flow?.stage === 'found' || flow?.stage === 'failed' ? (
        <FinderOutcome {...props} found={flow.stage === 'found'} />
      ) : flow === null && boxWanted && (mode === 'boxes' || editing === 'shiny') ? (
        <NewBoxActions {...props} />
      ) : null}
    </Actions>
  );
}

function FinderOutcome(props: WatchSetupActionsProps & { found: boolean }) {
  return (
    <>
      {props.found && (
        <button type="button" className={primaryButtonClass} onClick={props.onUseFound}>
          {texts.useThisBox}
        </button>
      )}
      <button type="button" className={secondaryButtonClass} onClick={props.onStartFinder}>
        {texts.tryAgain}
      </button>
      <button type="button" className={linkButtonClass} disabled={!props.hasPicture} onClick={props.onDrawMyself}>
        {texts.drawItMyself}
      </button>
      <button type="button" className={linkButtonClass} onClick={props.onEndFinder}>
        {texts.cancel}
      </button>
    </>
  );
}

function NewBoxActions(props: WatchSetupActionsProps) {
  const { editing, hasHunt } = props;
  return (
    <>
      {editing !== 'shiny' && (
        <button type="button" className={primaryButtonClass} disabled={!hasHunt} onClick={props.onStartFinder}>
          {texts.findForMe}
        </button>
      )}
      <button
        type="button"
        className={secondaryButtonClass}
        disabled={!props.hasPicture}
        onClick={props.onStartDrawing}
      >
        {texts.freezeAndDraw}
      </button>
      {editing !== null && (
        <button type="button" className={linkButtonClass} onClick={props.onCancelEditing}>
          {texts.cancel}
        </button>
      )}
      {!hasHunt && <p className="watch-setup-note">{texts.chooseHunt}</p>}
    </>
  );
}
