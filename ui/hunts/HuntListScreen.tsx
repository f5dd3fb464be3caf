// The hunts on the go with their counts and how far along the odds they are, and the ended hunts
// that can be resumed. A row makes its hunt the current one and opens the counting screen.
import { useState } from 'react';
import { formatOdds } from '../base/format';
import { NoticeBanner } from '../base/NoticeBanner';
import { TitleBar, dragRegion } from '../base/TitleBar';
import { classNames, labelClass, linkButtonClass, primaryButtonClass } from '../base/styles';
import { useAppState } from './appState';
import { groupDigits, type Input } from '../model/consoles';
import { hotkeyLabel } from '../model/hotkeys';
import { huntStats, type Hunt } from '../model/huntRecords';
import { SpriteImage } from './SpriteImage';

export interface HuntListScreenProps {
  onOpen: () => void;
  onSettings: () => void;
  onNew: () => void;
}

export const huntListTexts = {
  offline: 'Offline · counts are kept on this computer',
  slow: 'Velmora is slow to answer · counts are kept on this computer',
  saved: ' · the hunts shown may be out of date',
} as const;

/** The footer's connection line, or null while the site answers. */
export function connectionLine(state: { offline: boolean; slow: boolean; huntsFromComputer: boolean }): string | null {
  const line = state.slow ? huntListTexts.slow : state.offline ? huntListTexts.offline : null;
  return line === null ? null : line + (state.huntsFromComputer ? huntListTexts.saved : '');
}

/** The consoles that count a hunt, each as its hotkey or, without one, its name. */
export function consoleMarks(inputs: readonly Input[], huntId: string): string {
  return inputs
    .filter((input) => input.huntId === huntId)
    .map((input) => (input.hotkey !== null ? hotkeyLabel(input.hotkey) : input.name))
    .join(' ');
}

/** The share of a progress line, never past its end. */
export const progressWidth = (chance: number) => `${Math.min(Math.max(chance, 0), 1) * 100}%`;

function HuntRow({ hunt, isCurrent, onPick }: { hunt: Hunt; isCurrent: boolean; onPick: () => void }) {
  const { shown, inputs } = useAppState();
  const count = shown(hunt).count;
  const { chanceByNow } = huntStats(hunt.odds, count);
  const marks = consoleMarks(inputs, hunt.id);
  return (
    <li>
      <button type="button" className={classNames('hunt-row', isCurrent && 'is-current')} onClick={onPick}>
        <SpriteImage pokemonId={hunt.label.pokemonId} shiny={false} size={48} />
        <span className="hunt-row-names">
          <span className="hunt-row-form" title={hunt.label.formName}>
            {hunt.label.formName}
          </span>
          {/* When the line is too long the consoles give way first, then the game; the odds stay. */}
          <span className="hunt-row-detail">
            <span className="hunt-row-game" title={hunt.label.gameName}>
              {hunt.label.gameName}
            </span>
            <span className="hunt-row-odds">{` · ${formatOdds(hunt.odds)}`}</span>
            {marks !== '' && (
              <span className="hunt-row-marks" title={marks}>
                {' · '}
                <span className="accent">{marks}</span>
              </span>
            )}
          </span>
          <span className="progress-line" aria-hidden="true">
            <span className="progress-line-fill" style={{ width: progressWidth(chanceByNow) }} />
          </span>
        </span>
        <span className="hunt-row-count">{groupDigits(count)}</span>
      </button>
    </li>
  );
}

/** Resuming an ended hunt, one at a time; a refused one leaves its problem. */
function useResume(onOpen: () => void) {
  const { resumeHunt } = useAppState();
  const [resuming, setResuming] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);

  async function resume(huntId: string) {
    if (resuming !== null) return;
    setResuming(huntId);
    setProblem(null);
    const answer = await resumeHunt(huntId);
    setResuming(null);
    if (answer !== null) setProblem(answer);
    else onOpen();
  }
  return { resuming, problem, resume };
}

export function HuntListScreen({ onOpen, onSettings, onNew }: HuntListScreenProps) {
  const app = useAppState();
  const { hunts, current, select, ended } = app;
  const line = connectionLine(app);
  const resume = useResume(onOpen);

  return (
    <div className="screen">
      <TitleBar>
        <span className={classNames(labelClass, 'title-bar-grow')} {...dragRegion}>
          Hunts
        </span>
        <button type="button" className={linkButtonClass} onClick={onSettings}>
          Settings
        </button>
      </TitleBar>
      <NoticeBanner />
      <main className="screen-body hunt-list">
        {hunts.length === 0 ? (
          <div className="hunt-list-empty">
            <p>No hunts on the go.</p>
            <button type="button" className={primaryButtonClass} onClick={onNew}>
              Start a hunt
            </button>
          </div>
        ) : (
          <ul className="hunt-rows">
            {hunts.map((hunt) => (
              <HuntRow
                key={hunt.id}
                hunt={hunt}
                isCurrent={current?.id === hunt.id}
                onPick={() => {
                  select(hunt.id);
                  onOpen();
                }}
              />
            ))}
          </ul>
        )}
        {ended.length > 0 && <EndedHunts ended={ended} resume={resume} />}
      </main>
      <footer className="hunt-list-footer">
        <button type="button" className={linkButtonClass} onClick={onNew}>
          New hunt
        </button>
        {line !== null && <span className="warning">{line}</span>}
      </footer>
    </div>
  );
}

/** The ended hunts, folded away, each with a way to resume it. */
function EndedHunts({ ended, resume }: { ended: readonly Hunt[]; resume: ReturnType<typeof useResume> }) {
  return (
    <details className="ended">
      <summary className={labelClass}>Ended ({ended.length})</summary>
      <ul className="ended-rows">
        {ended.map((hunt) => (
          <li key={hunt.id} className="ended-row">
            <SpriteImage pokemonId={hunt.label.pokemonId} shiny={false} size={32} />
            {/* The name gives way to the count: it is cut short, the count always shows. */}
            <span className="ended-row-name" title={`${hunt.label.formName} · ${groupDigits(hunt.count)}`}>
              <span className="ended-row-form">{hunt.label.formName}</span>
              <span className="ended-row-count">{` · ${groupDigits(hunt.count)}`}</span>
            </span>
            <button
              type="button"
              className={linkButtonClass}
              disabled={resume.resuming !== null}
              onClick={() => void resume.resume(hunt.id)}
            >
              Resume
            </button>
          </li>
        ))}
      </ul>
      {resume.problem !== null && <p className="screen-problem">{resume.problem}</p>}
    </details>
  );
}
