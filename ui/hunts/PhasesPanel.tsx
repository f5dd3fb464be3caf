// Under the counting screen: the phases of the current hunt (other shinies found while hunting it,
// each of which went to the user's Pokédex) and the box that logs a new one while the hunt keeps
// counting.
import { useCallback, useEffect, useRef, useState } from 'react';
import { labelClass, linkButtonClass, secondaryButtonClass } from '../base/styles';
import { groupDigits } from './consoles';
import { useAppState } from './appState';
import { CatchDetailsForm, checkCatchDetails, emptyCatchDetails, type CatchDetailsDraft } from './CatchDetails';
import type { Hunt } from './huntRecords';
import { PokemonSearch } from './PokemonSearch';
import type { FormSearchHit } from './search';
import { SpriteImage } from './SpriteImage';

export interface PhasesPanelProps {
  hunt: Hunt;
}

export function PhasesPanel({ hunt }: PhasesPanelProps) {
  const { loadPhases, logPhase } = useAppState();
  const [phases, setPhases] = useState<Hunt[]>([]);
  const [open, setOpen] = useState(false);
  const [picked, setPicked] = useState<FormSearchHit | null>(null);
  const [draft, setDraft] = useState<CatchDetailsDraft>(emptyCatchDetails);
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // Only the latest load's answer is shown, so a slow first load cannot hide a phase just logged.
  const latestLoad = useRef(0);

  const huntId = hunt.id;
  const load = useCallback(async () => {
    const mine = ++latestLoad.current;
    const list = await loadPhases(huntId);
    if (mine === latestLoad.current) setPhases(list);
  }, [loadPhases, huntId]);

  // Loaded when the panel shows and again for another hunt.
  useEffect(() => {
    void load();
    return () => {
      latestLoad.current += 1;
    };
  }, [load]);

  async function logIt() {
    if (picked === null || busy) return;
    const details = checkCatchDetails(draft, Date.now());
    if (typeof details === 'string') {
      setMessage(details);
      return;
    }
    setBusy(true);
    const answer = await logPhase(picked.id, details);
    setBusy(false);
    if (answer !== null) {
      setMessage(answer);
      return;
    }
    setOpen(false);
    setPicked(null);
    setDraft(emptyCatchDetails);
    setMessage(null);
    void load();
  }

  return (
    <section className="phases">
      <div className="phases-header">
        <span className={labelClass}>Phases{phases.length > 0 && ` · ${phases.length}`}</span>
        {!open && (
          <button type="button" className={linkButtonClass} onClick={() => setOpen(true)}>
            Log a phase
          </button>
        )}
      </div>
      {phases.length > 0 && (
        <ol className="phases-list">
          {phases.map((phase, i) => (
            <li key={phase.id} className="phases-line">
              <SpriteImage pokemonId={phase.label.pokemonId} shiny size={28} />
              <span className="phases-line-name">
                {i + 1}. {phase.label.formName}
                <span className="phases-line-at"> · at {groupDigits(phase.phaseAt ?? 0)}</span>
              </span>
            </li>
          ))}
        </ol>
      )}
      {open && (
        <div className="phases-box">
          <p className="phases-hint">
            A shiny you weren't hunting? It goes in your Pokédex and this hunt keeps counting.
          </p>
          {picked === null ? (
            <PokemonSearch onPick={setPicked} />
          ) : (
            <div className="phases-pick">
              <SpriteImage key={picked.id} pokemonId={picked.pokemonId} shiny size={36} />
              <span className="phases-pick-name">{picked.name}</span>
              <button type="button" className={linkButtonClass} onClick={() => setPicked(null)}>
                Change
              </button>
            </div>
          )}
          <CatchDetailsForm draft={draft} onChange={setDraft} idPrefix="phase" />
          <div className="phases-actions">
            <button
              type="button"
              className={secondaryButtonClass}
              disabled={busy || picked === null}
              onClick={() => void logIt()}
            >
              {busy ? 'Logging…' : 'Log the phase'}
            </button>
            <button type="button" className={linkButtonClass} onClick={() => setOpen(false)}>
              Cancel
            </button>
          </div>
          {message !== null && <p className="screen-problem">{message}</p>}
        </div>
      )}
    </section>
  );
}
