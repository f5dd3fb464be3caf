// The watch setup's way of counting by reading the screen: the game's encounter phrases and the
// ones the user taught, one of them recommended; teaching a new one while the user counts three
// encounters; what the screen says now and whether the chosen phrase matches it.
import { classNames, labelClass, linkButtonClass } from '../../base/styles';
import { useReadScreen } from './readScreenFlows';
import { PhraseChoice, ReadingNow, RuleLine, TeachSection } from './ReadScreenParts';
import { cannotReadHunt } from './ReadScreenPhrases';
import { readScreenTexts as texts } from './setupTexts';
import type { Picture, PictureSource } from '../capture/captureClient';
import type { Released } from './setupWatch';

export { recommendedPhrase, speciesName, templateLabel } from './ReadScreenPhrases';

export interface ReadScreenPanelProps {
  inputId: string;
  /** The source chosen on the watch setup screen (the console's own watch named by the console). */
  watch: PictureSource;
  /** The consoles whose window a watch written here takes. */
  released?: Released;
  /** The newest preview picture, or null. */
  picture: Picture | null;
  onUseBoxes: () => void;
}

export function ReadScreenPanel({ inputId, watch, picture, onUseBoxes, released }: ReadScreenPanelProps) {
  const panel = useReadScreen(inputId, watch, picture, released);
  const { input, hunt, teach, rule, choosing, reading } = panel;
  if (input === null) return null;

  if (teach.flow !== null) return <TeachSection panel={panel} watch={watch} onUseBoxes={onUseBoxes} />;

  return (
    <section className="read-screen">
      <h2 className={labelClass}>{texts.title}</h2>
      {hunt !== null && cannotReadHunt(hunt) && (
        <p className="read-screen-note warning">
          {texts.nidoranWarning}{' '}
          <button type="button" className="read-screen-inline" onClick={onUseBoxes}>
            {texts.useBoxes}
          </button>
          .
        </p>
      )}
      {rule !== null && !choosing && (
        <RuleLine
          rule={rule}
          hunt={hunt}
          onChange={() => panel.setChoosing(true)}
          onTeach={() => teach.start(watch)}
          onAutoTrack={panel.setAutoTrack}
        />
      )}
      {(rule === null || choosing) && <PhraseChoice panel={panel} watch={watch} />}
      <ReadingNow lines={reading.lines} problem={reading.problem} rule={rule} />
      <button type="button" className={classNames(linkButtonClass, 'read-screen-use-boxes')} onClick={onUseBoxes}>
        {texts.useBoxes}
      </button>
    </section>
  );
}
