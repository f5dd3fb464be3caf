// Under the counting screen: the phases of the current hunt (other shinies found while hunting it,
// each of which went to the user's Pokédex) and the box that logs a new one while the hunt keeps
// counting.
import { useCallback, useEffect, useRef, useState } from 'react';
import { labelClass, linkButtonClass, secondaryButtonClass } from '../base/styles';
import { groupDigits } from '../model/consoles';
import { useAppState } from './appState';
import { CatchDetailsForm, checkCatchDetails, emptyCatchDetails, type CatchDetailsDraft } from './CatchDetails';
import type { Hunt } from '../model/huntRecords';
import { PokemonSearch } from './PokemonSearch';
import type { FormSearchHit } from './search';
import { SpriteImage } from './SpriteImage';

export interface PhasesPanelProps {
  hunt: Hunt;
}

/** The hunt's phases, loaded when the panel shows and again for another hunt. */
function usePhaseList(huntId: string) {
  const { loadPhases } = useAppState();
  const [phases, setPhases] = useState<Hunt[]>([]);
  // Only the latest load's answer is shown, so a slow first load cannot hide a phase just logged.
  const latestLoad = useRef(0);

  const load = useCallback(async () => {
    const mine = ++latestLoad.current;
    const list = await loadPhases(huntId);
    if (mine === latestLoad.current) setPhases(list);
  }, [loadPhases, huntId]);

  useEffect(() => {
    void load();
    return () => {
      latestLoad.current += 1;
    };
  }, [load]);
  return { phases, load };
}

/** The box that logs a new phase: whether it is open, the form picked, its details, and logging it. */
function usePhaseLog(loaded: () => Promise<void>) {
  const { logPhase } = useAppState();
  const [open, setOpen] = useState(false);
  const [picked, setPicked] = useState<FormSearchHit | null>(null);
  const [draft, setDraft] = useState<CatchDetailsDraft>(emptyCatchDetails);
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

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
    void loaded();
  }

  return { open, setOpen, picked, setPicked, draft, setDraft, message, busy, logIt };
}

export function PhasesPanel({ hunt }: PhasesPanelProps) {
  const { phases, load } = usePhaseList(hunt.id);
  const log = usePhaseLog(load);
  return (
    <section className="phases">
      <div className="phases-header">
        <span className={labelClass}>Phases{phases.length > 0 && ` · ${phases.length}`}</span>
        {!log.open && (
          <button type="button" className={linkButtonClass} onClick={() => log.setOpen(true)}>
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
      {log.open && <PhaseBox log={log} />}
    </section>
  );
}

function PhaseBox({ log }: { log: ReturnType<typeof usePhaseLog> }) {
  const { picked, busy } = log;
  return (
    <div className="phases-box">
      <p className="phases-hint">A shiny you weren't hunting? It goes in your Pokédex and this hunt keeps counting.</p>
      {picked === null ? (
        <PokemonSearch onPick={log.setPicked} />
      ) : (
        <div className="phases-pick">
          <SpriteImage key={picked.id} pokemonId={picked.pokemonId} shiny size={36} />
          <span className="phases-pick-name" title={picked.name}>
            {picked.name}
          </span>
          <button type="button" className={linkButtonClass} onClick={() => log.setPicked(null)}>
            Change
          </button>
        </div>
      )}
      <CatchDetailsForm draft={log.draft} onChange={log.setDraft} idPrefix="phase" />
      <div className="phases-actions">
        <button
          type="button"
          className={secondaryButtonClass}
          disabled={busy || picked === null}
          onClick={() => void log.logIt()}
        >
          {busy ? 'Logging…' : 'Log the phase'}
        </button>
        <button type="button" className={linkButtonClass} onClick={() => log.setOpen(false)}>
          Cancel
        </button>
      </div>
      {log.message !== null && (
        <p className="screen-problem" role="alert">
          {log.message}
        </p>
      )}
    </div>
  );
}
