// The search field with its list of hits that picks a Pokémon form by name or dex number. It
// searches 200 ms after the last keystroke and ignores the answers to any earlier text.
import { useEffect, useRef, useState, type ChangeEvent } from 'react';
import { sharedClock, type Cancel } from '../base/sharedClock';
import { inputClass, labelClass } from '../base/styles';
import { getDataClient, type DataClient } from '../cloud/dataClient';
import { searchForms, worthSearching, type FormSearchHit } from './search';
import { SpriteImage } from './SpriteImage';

export interface PokemonSearchProps {
  onPick: (hit: FormSearchHit) => void;
  autoFocus?: boolean;
  /** The client to search with; the app's own when left out. */
  client?: DataClient;
}

/** How long the search waits after the last keystroke. */
export const searchDelayMs = 200;
const maxHits = 8;

const dexLabel = (dex: number) => `#${String(dex).padStart(4, '0')}`;

/** The typed text and the hits of the latest search, searched a moment after the last keystroke. */
function useFormSearch(client: DataClient | undefined) {
  const [text, setText] = useState('');
  const [hits, setHits] = useState<FormSearchHit[]>([]);
  const [failed, setFailed] = useState(false);
  // Each change of the text starts a new search; an answer counts only while its search is the latest.
  const latest = useRef(0);
  const waiting = useRef<Cancel>(() => {});

  useEffect(
    () => () => {
      latest.current += 1;
      waiting.current();
    },
    [],
  );

  function onChange(e: ChangeEvent<HTMLInputElement>) {
    const typed = e.target.value;
    setText(typed);
    const search = ++latest.current;
    waiting.current();
    if (!worthSearching(typed)) {
      setHits([]);
      return;
    }
    waiting.current = sharedClock.after(searchDelayMs, () => {
      searchForms(client ?? getDataClient(), typed, maxHits).then(
        (found) => {
          if (search !== latest.current) return;
          setHits(found);
          setFailed(false);
        },
        () => {
          if (search === latest.current) setFailed(true);
        },
      );
    });
  }

  return { text, hits, failed, onChange };
}

function SearchHits({ hits, onPick }: { hits: FormSearchHit[]; onPick: (hit: FormSearchHit) => void }) {
  if (hits.length === 0) return null;
  return (
    <ul className="pokemon-search-hits">
      {hits.map((hit) => (
        <li key={hit.id}>
          <button type="button" className="pokemon-search-hit" onClick={() => onPick(hit)}>
            <SpriteImage pokemonId={hit.pokemonId} shiny size={40} />
            <span className="pokemon-search-hit-name" title={hit.name}>
              {hit.name}
            </span>
            <span className="pokemon-search-hit-dex">{dexLabel(hit.dex)}</span>
          </button>
        </li>
      ))}
    </ul>
  );
}

export function PokemonSearch({ onPick, autoFocus = true, client }: PokemonSearchProps) {
  const { text, hits, failed, onChange } = useFormSearch(client);
  return (
    <div className="pokemon-search">
      <label className={labelClass} htmlFor="pokemon-search">
        Which Pokémon?
      </label>
      <input
        id="pokemon-search"
        className={inputClass}
        type="text"
        placeholder="Name or dex number"
        autoComplete="off"
        spellCheck={false}
        autoFocus={autoFocus}
        value={text}
        onChange={onChange}
      />
      {failed && <p className="pokemon-search-failure">Couldn't search. Check your connection.</p>}
      <SearchHits hits={hits} onPick={onPick} />
    </div>
  );
}
