// The watch setup's choice of source and of mode: opened from the console's saved watch (once the
// console is loaded), and following the saved window when the shell finds it again.
import { useState } from 'react';
import type { Input } from '../hunts/consoles';
import { choiceOf, chosenSource, openingMode, standingTarget, type SetupMode } from './setupWatch';
import { useWatchables } from './SourcePicker';

/** The sources to choose from, the choice and the source it names, and the setup's mode. */
export function useSourceChoice(input: Input | null) {
  const saved = input?.auto ?? null;
  const watchables = useWatchables(saved);
  const [choice, setChoice] = useState(() => (saved ? choiceOf(saved) : ''));
  const [mode, setMode] = useState<SetupMode>(() => openingMode(saved));
  // A console that was not loaded yet when the screen opened starts from its watch once it is.
  const [started, setStarted] = useState(input !== null);
  if (!started && input !== null) {
    setStarted(true);
    setChoice(saved ? choiceOf(saved) : '');
    setMode(openingMode(saved));
  }

  // Once the shell says which listed window the saved watch takes (renamed, or opened again under
  // a new id), that window stands chosen for it, unless another choice was made meanwhile.
  const standing = standingTarget(saved, watchables.followed, watchables.targets);
  const [followedSeen, setFollowedSeen] = useState<string | null>(null);
  if (saved !== null && standing !== null && standing !== followedSeen) {
    setFollowedSeen(standing);
    if (choice === choiceOf(saved)) setChoice(`screen:${standing}`);
  }

  const chosen = choice === '' ? null : chosenSource(choice, watchables.targets, saved, watchables.followed);
  return { watchables, choice, setChoice, mode, setMode, chosen };
}
