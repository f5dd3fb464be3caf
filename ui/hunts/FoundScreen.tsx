// After a find: the shiny, and the optional catch details, saved or skipped. The find is in the
// user's Pokédex already; the root shows this screen until the details are saved or skipped.
import { useState } from 'react';
import { TitleBar, dragRegion } from '../base/TitleBar';
import { labelClass, linkButtonClass, primaryButtonClass } from '../base/styles';
import { useAppState } from './appState';
import { CatchDetailsForm, checkCatchDetails, emptyCatchDetails, type CatchDetailsDraft } from './CatchDetails';
import { localDate } from '../model/huntRecords';
import { SpriteImage } from './SpriteImage';

/** The hunt just marked found, taken before it was marked (marking it clears the current hunt). */
export interface FoundHunt {
  id: string;
  /** The hunt's form name. */
  name: string;
  pokemonId: number;
}

export interface FoundScreenProps {
  shiny: FoundHunt;
  /** Called once the details are saved or skipped. */
  onDone: () => void;
}

export function FoundScreen({ shiny, onDone }: FoundScreenProps) {
  const { saveDetails } = useAppState();
  const [draft, setDraft] = useState<CatchDetailsDraft>(() => ({
    ...emptyCatchDetails,
    caughtOn: localDate(Date.now()),
  }));
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  async function save() {
    if (busy) return;
    const details = checkCatchDetails(draft, Date.now());
    if (typeof details === 'string') {
      setMessage(details);
      return;
    }
    setBusy(true);
    const answer = await saveDetails(shiny.id, details);
    setBusy(false);
    if (answer !== null) setMessage(answer);
    else onDone();
  }

  return (
    <div className="screen">
      <TitleBar>
        <span className="title-bar-space" {...dragRegion} />
        <span className={labelClass} {...dragRegion}>
          Found it
        </span>
      </TitleBar>
      <main className="screen-body found">
        <div className="found-shiny">
          <SpriteImage pokemonId={shiny.pokemonId} shiny size={72} />
          <p className="found-sentence">
            <span className="accent">✦</span> Shiny {shiny.name}. <span className="muted">It's in your Pokédex.</span>
          </p>
        </div>
        <p className="found-hint">Add the details now, or later on the website. All optional.</p>
        <CatchDetailsForm draft={draft} onChange={setDraft} idPrefix="found" />
        <div className="found-actions">
          <button type="button" className={primaryButtonClass} disabled={busy} onClick={() => void save()}>
            {busy ? 'Saving…' : 'Save details'}
          </button>
          <button type="button" className={linkButtonClass} onClick={onDone}>
            Skip
          </button>
        </div>
        {message !== null && (
          <p className="screen-problem" role="alert">
            {message}
          </p>
        )}
      </main>
    </div>
  );
}
