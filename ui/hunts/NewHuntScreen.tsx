// The new-hunt screen: pick a Pokémon form, the game, how you're hunting (one of the game's odds
// lines, or odds of your own) and the encounters already made, then start the hunt. The modifiers
// ticked under "What you have" live in the settings and change the odds lines at once.
import { useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import { formatOdds } from '../base/format';
import { classNames, inputClass, labelClass, linkButtonClass, primaryButtonClass } from '../base/styles';
import { dragRegion, TitleBar } from '../base/TitleBar';
import { getDataClient, type DataClient } from '../cloud/dataClient';
import { useAppState } from './appState';
import { huntLimits } from './huntRecords';
import { firstGame, loadHuntChoices, type HuntChoices } from './newHuntLoad';
import { methodChoices, type GameChoice, type MethodChoice } from './odds';
import { PokemonSearch } from './PokemonSearch';
import type { FormSearchHit } from './search';
import { SpriteImage } from './SpriteImage';
import { mostModifiers } from './settingsRecord';

export interface NewHuntScreenProps {
  onBack: () => void;
  /** Runs once the hunt has started; it is then the current hunt. */
  onStarted: () => void;
  /** The client that reads the catalogue; the app's own when left out. */
  client?: DataClient;
}

/** The key of the "Your own odds" entry. */
export const ownOddsKey = 'custom';
const ownOddsName = 'Your own odds';

const grouping = new Intl.NumberFormat('en-GB', { maximumFractionDigits: 0 });

export const newHuntTexts = {
  chooseGame: 'Choose a game.',
  odds: `Enter odds as "1 in" a number from ${grouping.format(huntLimits.oddsMin)} to ${grouping.format(huntLimits.oddsMax)}.`,
  carriedIn: 'Enter the encounters so far as a whole number.',
} as const;

/** The entry that stays chosen: the chosen key while it is offered, else the first, else own odds. */
export function chosenMethodKey(key: string | null, choices: readonly MethodChoice[]): string {
  if (key === ownOddsKey || (key !== null && choices.some((c) => c.key === key))) return key;
  return choices[0]?.key ?? ownOddsKey;
}

function safeMethodChoices(game: GameChoice | null, ticked: readonly string[], breedable: boolean): MethodChoice[] {
  try {
    return methodChoices(game, ticked, breedable);
  } catch {
    // Odds the arithmetic refuses leave the user's own odds as the only way.
    return [];
  }
}

export function NewHuntScreen({ onBack, onStarted, client }: NewHuntScreenProps) {
  const { startHunt, settings, updateSettings } = useAppState();
  const [picked, setPicked] = useState<FormSearchHit | null>(null);
  const [loaded, setLoaded] = useState<HuntChoices | null>(null);
  const [gameId, setGameId] = useState<number | null>(null);
  const [methodKey, setMethodKey] = useState<string | null>(null);
  const [ownOdds, setOwnOdds] = useState('');
  const [carriedIn, setCarriedIn] = useState('');
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // Identifies the latest load: an answer counts only while its load is still the latest.
  const loads = useRef(0);

  useEffect(
    () => () => {
      loads.current += 1;
    },
    [],
  );

  const reader = client ?? getDataClient();
  const game = loaded?.games.find((g) => g.id === gameId) ?? null;
  const modifiers = useMemo(() => game?.odds?.methods.filter((m) => m.isModifier) ?? [], [game]);
  const choices = useMemo(
    () => safeMethodChoices(game, settings.modifiers, loaded?.breedable ?? false),
    [game, settings.modifiers, loaded],
  );
  const chosen = chosenMethodKey(methodKey, choices);

  function pick(hit: FormSearchHit) {
    const load = ++loads.current;
    setPicked(hit);
    setLoaded(null);
    setMessage(null);
    loadHuntChoices(reader, hit, Date.now).then(
      (answer) => {
        if (load !== loads.current) return;
        setLoaded(answer);
        setGameId(firstGame(answer.games));
        setMethodKey(null);
      },
      (e: unknown) => {
        if (load === loads.current) setMessage(e instanceof Error ? e.message : String(e));
      },
    );
  }

  function change() {
    loads.current += 1;
    setPicked(null);
    setLoaded(null);
  }

  function toggleModifier(slug: string) {
    const ticked = settings.modifiers;
    const next = ticked.includes(slug) ? ticked.filter((s) => s !== slug) : [...ticked, slug].slice(-mostModifiers);
    updateSettings({ modifiers: next });
  }

  async function start(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    if (!picked || !game) {
      setMessage(newHuntTexts.chooseGame);
      return;
    }
    let odds: number;
    let methodName: string;
    let methodSlug: string | null;
    if (chosen === ownOddsKey) {
      // An empty field reads as 0, which is below the least odds.
      odds = ownOdds.trim() === '' ? 0 : Number(ownOdds);
      if (!Number.isInteger(odds) || odds < huntLimits.oddsMin || odds > huntLimits.oddsMax) {
        setMessage(newHuntTexts.odds);
        return;
      }
      methodName = ownOddsName;
      methodSlug = null;
    } else {
      const choice = choices.find((c) => c.key === chosen)!;
      odds = choice.odds;
      methodName = choice.name;
      methodSlug = choice.slug;
    }
    const carried = carriedIn.trim() === '' ? 0 : Number(carriedIn);
    if (!Number.isInteger(carried) || carried < 0 || carried > huntLimits.countMax) {
      setMessage(newHuntTexts.carriedIn);
      return;
    }
    setBusy(true);
    setMessage(null);
    const problem = await startHunt({
      formId: picked.id,
      gameId: game.id,
      methodSlug,
      methodName,
      odds,
      carriedIn: carried,
    });
    setBusy(false);
    if (problem) setMessage(problem);
    else onStarted();
  }

  const withOdds = loaded?.games.filter((g) => g.odds !== null) ?? [];
  const withoutOdds = loaded?.games.filter((g) => g.odds === null) ?? [];

  return (
    <div className="new-hunt-screen">
      <TitleBar>
        <button type="button" className={linkButtonClass} onClick={onBack}>
          ← Hunts
        </button>
        <h1 className={classNames(labelClass, 'title-bar-end')} {...dragRegion}>
          New hunt
        </h1>
      </TitleBar>
      <div className="new-hunt-body">
        {picked === null ? (
          <PokemonSearch onPick={pick} client={reader} />
        ) : (
          <form className="new-hunt-form" onSubmit={(e) => void start(e)}>
            <div className="new-hunt-picked">
              <SpriteImage key={picked.id} pokemonId={picked.pokemonId} shiny size={56} />
              <span className="new-hunt-picked-name">{picked.name}</span>
              <button type="button" className={linkButtonClass} onClick={change}>
                Change
              </button>
            </div>
            {loaded === null && message === null && <p className="new-hunt-loading">Loading games…</p>}
            {loaded !== null && (
              <>
                <div className="new-hunt-field">
                  <label className={labelClass} htmlFor="new-hunt-game">
                    Game
                  </label>
                  <select
                    id="new-hunt-game"
                    className={inputClass}
                    value={gameId ?? ''}
                    onChange={(e) => {
                      setGameId(Number(e.target.value));
                      setMethodKey(null);
                    }}
                  >
                    {withOdds.length > 0 && (
                      <optgroup label="Where we know it can be found">
                        {withOdds.map((g) => (
                          <option key={g.id} value={g.id}>
                            {g.name}
                          </option>
                        ))}
                      </optgroup>
                    )}
                    {withoutOdds.length > 0 && (
                      <optgroup label="Other games: set the odds yourself">
                        {withoutOdds.map((g) => (
                          <option key={g.id} value={g.id}>
                            {g.name}
                          </option>
                        ))}
                      </optgroup>
                    )}
                  </select>
                  {game?.homeBlock != null && (
                    <p className="new-hunt-home">
                      <span className="new-hunt-home-warning">Can't be moved to HOME from this game.</span>{' '}
                      <span className="new-hunt-muted">{game.homeBlock}</span>
                    </p>
                  )}
                </div>
                {modifiers.length > 0 && (
                  <fieldset className="new-hunt-group">
                    <legend className={labelClass}>What you have</legend>
                    {modifiers.map((m) => (
                      <label key={m.slug} className="new-hunt-option">
                        <input
                          type="checkbox"
                          checked={settings.modifiers.includes(m.slug)}
                          onChange={() => toggleModifier(m.slug)}
                        />
                        <span className="new-hunt-option-name">{m.name}</span>
                      </label>
                    ))}
                  </fieldset>
                )}
                <fieldset className="new-hunt-group">
                  <legend className={labelClass}>How you're hunting</legend>
                  {[...choices, null].map((choice) => {
                    const key = choice?.key ?? ownOddsKey;
                    return (
                      <label key={key} className={classNames('new-hunt-option', chosen === key && 'is-chosen')}>
                        <input
                          type="radio"
                          name="method"
                          value={key}
                          checked={chosen === key}
                          onChange={() => setMethodKey(key)}
                        />
                        <span className="new-hunt-option-text">
                          <span className="new-hunt-option-name">{choice ? choice.name : ownOddsName}</span>
                          {choice?.detail && <span className="new-hunt-option-detail">{choice.detail}</span>}
                        </span>
                        {choice && <span className="new-hunt-option-odds">{formatOdds(choice.odds)}</span>}
                      </label>
                    );
                  })}
                </fieldset>
                {chosen === ownOddsKey && (
                  <div className="new-hunt-field">
                    <label className={labelClass} htmlFor="new-hunt-odds">
                      1 in
                    </label>
                    <input
                      id="new-hunt-odds"
                      className={inputClass}
                      type="number"
                      inputMode="numeric"
                      min={huntLimits.oddsMin}
                      max={huntLimits.oddsMax}
                      step={1}
                      value={ownOdds}
                      onChange={(e) => setOwnOdds(e.target.value)}
                    />
                  </div>
                )}
                <div className="new-hunt-field">
                  <label className={labelClass} htmlFor="new-hunt-carried">
                    Encounters so far
                  </label>
                  <input
                    id="new-hunt-carried"
                    className={inputClass}
                    type="number"
                    inputMode="numeric"
                    min={0}
                    step={1}
                    placeholder="0"
                    value={carriedIn}
                    onChange={(e) => setCarriedIn(e.target.value)}
                  />
                </div>
                <button type="submit" className={primaryButtonClass} disabled={busy}>
                  {busy ? 'Starting…' : 'Start the hunt'}
                </button>
              </>
            )}
          </form>
        )}
        {message !== null && (
          <p className="new-hunt-message" role="alert">
            {message}
          </p>
        )}
      </div>
    </div>
  );
}
