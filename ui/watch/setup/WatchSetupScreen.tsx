// Setting up auto counting for one console: what to watch, and whether to count by boxes on the
// picture (found while the user counts three encounters, or drawn on a frozen picture) or by
// reading the screen; which Pokémon each box counts for, the shiny alert and how closely boxes
// must match. Every change goes into the console's watch at once; there is no save step.
import { classNames, labelClass, linkButtonClass } from '../../base/styles';
import { dragRegion, TitleBar } from '../../base/TitleBar';
import { useWatchSetup } from './useWatchSetup';
import { watchSetupTexts as texts } from './setupTexts';
import { ReadyNote, Steps } from './WatchSetupParts';
import { SetupChosen, SetupFooter, SetupSource } from './WatchSetupSections';

export interface WatchSetupScreenProps {
  inputId: string;
  onBack: () => void;
}

export function WatchSetupScreen({ inputId, onBack }: WatchSetupScreenProps) {
  const setup = useWatchSetup(inputId);
  const { input, mode, chosen } = setup;
  if (input === null) return null;
  return (
    <div className="screen watch-setup">
      <TitleBar>
        <button type="button" className={linkButtonClass} onClick={onBack}>
          {texts.back}
        </button>
        <h1 className={classNames(labelClass, 'title-bar-end')} title={texts.title(input.name)} {...dragRegion}>
          {texts.title(input.name)}
        </h1>
      </TitleBar>
      <div className="screen-body watch-setup-body">
        {mode === 'boxes' && <Steps step={setup.step} />}
        {setup.ready && (
          <ReadyNote
            hotkey={setup.app.settings.hotkeys.auto}
            what={mode === 'text' ? 'line' : setup.enabled.length > 1 ? 'boxes' : 'box'}
          />
        )}
        <SetupSource setup={setup} />
        {chosen !== null && <SetupChosen setup={setup} chosen={chosen} />}
        <SetupFooter setup={setup} />
      </div>
    </div>
  );
}
