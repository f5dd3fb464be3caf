// Stand-ins for the screens that have not been built yet: each has the props of the real screen,
// so the root reaches it the same way, and shows only its title bar with a way back.
import { useAppState } from '../hunts/appState';
import { linkButtonClass } from './styles';
import { dragRegion, TitleBar } from './TitleBar';

function Placeholder({ title, onBack }: { title: string; onBack: () => void }) {
  return (
    <div className="screen">
      <TitleBar>
        <button type="button" className={linkButtonClass} onClick={onBack}>
          ← Back
        </button>
        <h1 className="ui-title-bar-title" {...dragRegion}>
          {title}
        </h1>
      </TitleBar>
    </div>
  );
}

export interface WatchSetupScreenProps {
  inputId: string;
  onBack: () => void;
}

export function WatchSetupScreen(props: WatchSetupScreenProps) {
  return <Placeholder title="Watch setup" onBack={props.onBack} />;
}

export interface ShinyAlertScreenProps {
  /** Runs after the alert was answered "It's shiny!". */
  onShiny: () => void;
}

/** Until the alert screen exists, going back answers the alert "not shiny", so nothing is stuck behind it. */
export function ShinyAlertScreen(_props: ShinyAlertScreenProps) {
  const { answerShinyAlert } = useAppState();
  return <Placeholder title="Shiny alert" onBack={() => answerShinyAlert(false)} />;
}
