// Pieces of the watch setup screen: the three-step strip, the hint above the picture, the row of
// actions, and the boxes drawn over the picture.
import type { ReactNode } from 'react';
import { classNames } from '../../base/styles';
import { hotkeyLabel } from '../../model/hotkeys';
import type { BoxMark } from './BoxEditor';
import type { FinderFlow } from './setupFinder';
import { watchSetupTexts as texts } from './setupTexts';
import type { SetupMode } from './setupWatch';
import type { Box, WatchSettings } from '../../model/watchSettings';

export function Actions({ children }: { children: ReactNode }) {
  return children ? <div className="watch-setup-actions">{children}</div> : null;
}

/** Says the watch is ready and how to switch auto counting on. */
export function ReadyNote({ hotkey, what }: { hotkey: string | null; what: 'line' | 'boxes' | 'box' }) {
  return (
    <p className="watch-setup-ready">
      {texts.readyStart}
      <strong>{texts.readyAuto}</strong>
      {texts.readyCounter}
      {hotkey !== null && texts.readyHotkey(hotkeyLabel(hotkey))}
      {texts.readyEnd(what)}
    </p>
  );
}

export function Steps({ step }: { step: number }) {
  return (
    <ol className="watch-setup-steps">
      {texts.steps.map((name, n) => {
        const number = n + 1;
        const state = number < step ? 'is-done' : number === step ? 'is-current' : 'is-later';
        return (
          <li
            key={name}
            className={classNames('watch-setup-step', state)}
            aria-current={number === step ? 'step' : undefined}
          >
            <span className="watch-setup-step-number">{number < step ? texts.done : number}</span>
            <span className="watch-setup-step-name">{name}</span>
          </li>
        );
      })}
    </ol>
  );
}

interface HintProps {
  mode: SetupMode;
  drawing: boolean;
  editing: string | null;
  flow: FinderFlow;
  boxWanted: boolean;
}

export function Hint({ mode, drawing, editing, flow, boxWanted }: HintProps) {
  let hint: string | null = null;
  // Setting the shiny box always asks for the Pokémon, in either mode, before and while drawing.
  if (editing === 'shiny' && flow === null) hint = texts.drawShiny;
  else if (drawing) hint = texts.drawBox;
  else if (mode !== 'boxes') hint = null;
  else if (flow?.stage === 'found') hint = texts.foundHint;
  else if (flow === null && boxWanted) hint = editing === 'new' ? texts.addHint : texts.firstHint;
  return hint === null ? null : <p className="watch-setup-hint">{hint}</p>;
}

interface MarksOf {
  mode: SetupMode;
  current: WatchSettings | null;
  differences: Readonly<Record<string, number>>;
  threshold: number;
  editing: string | null;
  drawing: boolean;
  drawn: Box | null;
  flow: FinderFlow;
  textLocated: boolean;
}

/** The boxes drawn over the picture: the regions, the shiny box, and the box found or being drawn. */
export function boxMarks({
  mode,
  current,
  differences,
  threshold,
  editing,
  drawing,
  drawn,
  flow,
  textLocated,
}: MarksOf): BoxMark[] {
  const marks: BoxMark[] = [];
  const found = flow?.stage === 'found' ? flow : null;
  if (mode === 'boxes' && current && !drawing && !found) {
    for (const r of current.regions) {
      const matching = r.enabled && r.id in differences && differences[r.id] <= threshold && flow === null;
      marks.push({
        key: `region-${r.id}`,
        box: r.box,
        look: !r.enabled ? 'off' : matching ? 'matching' : 'enabled',
        faded: editing === r.id,
        tag: current.regions.length > 1 ? r.name : null,
      });
    }
  }
  if (current?.shiny && !textLocated && !drawing && !found) {
    marks.push({ key: 'shiny', box: current.shiny.box, look: 'shiny', faded: editing === 'shiny' });
  }
  if (found) marks.push({ key: 'found', box: found.box, look: 'drawn' });
  else if (drawing && drawn) marks.push({ key: 'drawn', box: drawn, look: 'drawn' });
  return marks;
}
