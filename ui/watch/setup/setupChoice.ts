// The watch setup's choice of source and of mode: opened from the console's saved watch (once the
// console is loaded), and following the saved window when the shell finds it again. A window
// chosen from the list comes with the evidence of its instance, which the watch saves with it.
import { useRef, useState } from 'react';
import type { Input } from '../../model/consoles';
import type { WindowInstance } from '../../model/watchSettings';
import {
  choiceOf,
  chosenSource,
  openingMode,
  savedWindowChoice,
  standingTarget,
  watchOf,
  type SetupMode,
} from './setupWatch';
import { useWatchables } from './SourcePicker';

/** The sources to choose from, the choice and the source it names, and the setup's mode. */
export function useSourceChoice(input: Input | null, inputId: string) {
  const saved = input?.auto ?? null;
  const watchables = useWatchables(saved, inputId);
  const [choice, setChoiceNow] = useState(() => (saved ? choiceOf(saved) : ''));
  // The latest choice, for answers that arrive after it was made.
  const latest = useRef(choice);
  const setChoice = (next: string) => {
    latest.current = next;
    setChoiceNow(next);
  };
  const [mode, setMode] = useState<SetupMode>(() => openingMode(saved));
  // The instance of the window chosen from the list, once the shell has said it.
  const [fresh, setFresh] = useState<{ choice: string; instance: WindowInstance | null } | null>(null);
  // A console that was not loaded yet when the screen opened starts from its watch once it is.
  const [started, setStarted] = useState(input !== null);
  if (!started && input !== null) {
    setStarted(true);
    setChoice(saved ? choiceOf(saved) : '');
    setMode(openingMode(saved));
  }

  // Once the shell says which window the saved watch takes, the listed window that stands for it
  // is chosen (renamed, or opened again); when it takes none, the saved entry is, apart from a
  // window that may have its id now. Unless another choice was made meanwhile.
  const { followed, targets } = watchables;
  const [answered, setAnswered] = useState<{ answer: string; chose: string | null } | null>(null);
  if (saved !== null && followed !== undefined && targets !== null) {
    const standing = standingTarget(saved, followed, targets);
    const answer = JSON.stringify([saved.source, saved.label, followed, standing]);
    if (answer !== answered?.answer) {
      const ours = choice === choiceOf(saved) || choice === savedWindowChoice || choice === answered?.chose;
      const chose = ours ? (standing !== null ? `screen:${standing}` : savedWindowChoice) : null;
      setAnswered({ answer, chose });
      if (chose !== null && chose !== choice) setChoice(chose);
    }
  }

  const named = choice === '' ? null : chosenSource(choice, targets, saved, followed);
  const instance = named !== null && !watchOf(saved, named) && fresh?.choice === choice ? fresh.instance : null;
  const chosen = named && instance ? { ...named, instance } : named;
  return { watchables, choice, setChoice, latestChoice: latest, mode, setMode, chosen, setFresh };
}
