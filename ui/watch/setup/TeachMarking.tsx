// The framed box shown while the user counts three encounters for a recorder of the watch setup:
// what to do, one dot per counted encounter, the recorder's problem, and the buttons.
import { classNames, linkButtonClass, primaryButtonClass } from '../../base/styles';
import { watchSetupTexts as texts } from './setupTexts';

export interface TeachMarkingProps {
  /** The text after "That was one" in the instructions. */
  introEnd: string;
  marks: number;
  working: boolean;
  problem: string | null;
  /** Counts one encounter by hand; no button without it. */
  onPress: (() => void) | null;
  pressDisabled: boolean;
  onCancel: () => void;
}

export function TeachMarking({
  introEnd,
  marks,
  working,
  problem,
  onPress,
  pressDisabled,
  onCancel,
}: TeachMarkingProps) {
  return (
    <div className="teach-marking">
      <p className="teach-marking-text">
        {texts.findIntro}
        <strong>{texts.thatWasOne}</strong>
        {introEnd}
      </p>
      <div className="teach-marking-progress">
        <span className="teach-marking-dots" role="img" aria-label={texts.marksLabel(marks)}>
          {[0, 1, 2].map((n) => (
            <span key={n} className={classNames('teach-marking-dot', n < marks && 'is-filled')} />
          ))}
        </span>
        <span className="teach-marking-count">{working ? texts.working : texts.marksShort(marks)}</span>
      </div>
      {problem !== null && <p className="teach-marking-problem warning">{problem}</p>}
      <div className="teach-marking-actions">
        {onPress !== null && (
          <button type="button" className={primaryButtonClass} disabled={pressDisabled} onClick={onPress}>
            {texts.thatWasOne}
          </button>
        )}
        <button type="button" className={linkButtonClass} onClick={onCancel}>
          {texts.cancel}
        </button>
      </div>
    </div>
  );
}
