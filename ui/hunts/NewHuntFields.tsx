// The new-hunt form once a Pokémon form is picked: the form itself, the game, the modifiers the
// user has, how they are hunting, their own odds, the encounters already made, and the start button.
import { useId } from 'react';
import { formatOdds } from '../base/format';
import { classNames, inputClass, labelClass, linkButtonClass, primaryButtonClass } from '../base/styles';
import { huntLimits } from '../model/huntRecords';
import { ownOddsKey, ownOddsName } from './newHuntForm';
import type { GameChoice } from './odds';
import type { FormSearchHit } from './search';
import { SpriteImage } from './SpriteImage';
import type { NewHuntState } from './useNewHunt';

interface FormProps {
  hunt: NewHuntState;
}

export function NewHuntForm({ hunt, picked }: FormProps & { picked: FormSearchHit }) {
  const { loaded, chosen } = hunt;
  return (
    <form className="new-hunt-form" onSubmit={(e) => void hunt.start(e)}>
      <div className="new-hunt-picked">
        <SpriteImage key={picked.id} pokemonId={picked.pokemonId} shiny size={56} />
        <span className="new-hunt-picked-name">{picked.name}</span>
        <button type="button" className={linkButtonClass} onClick={hunt.change}>
          Change
        </button>
      </div>
      {loaded === null && hunt.message === null && <p className="new-hunt-loading">Loading games…</p>}
      {loaded !== null && (
        <>
          <GameField hunt={hunt} games={loaded.games} />
          <ModifierFields hunt={hunt} />
          <MethodFields hunt={hunt} />
          {chosen === ownOddsKey && <OwnOddsField hunt={hunt} />}
          <CarriedInField hunt={hunt} />
          <button type="submit" className={primaryButtonClass} disabled={hunt.busy}>
            {hunt.busy ? 'Starting…' : 'Start the hunt'}
          </button>
        </>
      )}
    </form>
  );
}

function GameOptions({ label, games }: { label: string; games: readonly GameChoice[] }) {
  if (games.length === 0) return null;
  return (
    <optgroup label={label}>
      {games.map((g) => (
        <option key={g.id} value={g.id}>
          {g.name}
        </option>
      ))}
    </optgroup>
  );
}

function GameField({ hunt, games }: FormProps & { games: readonly GameChoice[] }) {
  const { game } = hunt;
  return (
    <div className="new-hunt-field">
      <label className={labelClass} htmlFor="new-hunt-game">
        Game
      </label>
      <select
        id="new-hunt-game"
        className={inputClass}
        value={hunt.gameId ?? ''}
        onChange={(e) => hunt.chooseGame(Number(e.target.value))}
      >
        <GameOptions label="Where we know it can be found" games={games.filter((g) => g.odds !== null)} />
        <GameOptions label="Other games: set the odds yourself" games={games.filter((g) => g.odds === null)} />
      </select>
      {game?.homeBlock != null && (
        <p className="new-hunt-home">
          <span className="new-hunt-home-warning">Can't be moved to HOME from this game.</span>{' '}
          <span className="new-hunt-muted">{game.homeBlock}</span>
        </p>
      )}
    </div>
  );
}

/** "What you have": the modifiers of the game's odds, ticked in the settings, with the catalogue's note. */
function ModifierFields({ hunt }: FormProps) {
  const id = useId();
  if (hunt.modifiers.length === 0) return null;
  return (
    <fieldset className="new-hunt-group">
      <legend className={labelClass}>What you have</legend>
      {hunt.modifiers.map((m) => (
        <label key={m.slug} className="new-hunt-option">
          <input
            type="checkbox"
            checked={hunt.ticked.includes(m.slug)}
            onChange={() => hunt.toggleModifier(m.slug)}
            aria-labelledby={`${id}-${m.slug}`}
            aria-describedby={m.note ? `${id}-${m.slug}-note` : undefined}
          />
          <span className="new-hunt-option-text">
            <span id={`${id}-${m.slug}`} className="new-hunt-option-name">
              {m.name}
            </span>
            {m.note && (
              <span id={`${id}-${m.slug}-note`} className="new-hunt-option-detail">
                {m.note}
              </span>
            )}
          </span>
        </label>
      ))}
    </fieldset>
  );
}

/** "How you're hunting": the game's odds lines, then the user's own odds. */
function MethodFields({ hunt }: FormProps) {
  const { chosen } = hunt;
  return (
    <fieldset className="new-hunt-group">
      <legend className={labelClass}>How you're hunting</legend>
      {[...hunt.choices, null].map((choice) => {
        const key = choice?.key ?? ownOddsKey;
        return (
          <label key={key} className={classNames('new-hunt-option', chosen === key && 'is-chosen')}>
            <input
              type="radio"
              name="method"
              value={key}
              checked={chosen === key}
              onChange={() => hunt.setMethodKey(key)}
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
  );
}

function OwnOddsField({ hunt }: FormProps) {
  return (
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
        value={hunt.ownOdds}
        onChange={(e) => hunt.setOwnOdds(e.target.value)}
      />
    </div>
  );
}

function CarriedInField({ hunt }: FormProps) {
  return (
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
        value={hunt.carriedIn}
        onChange={(e) => hunt.setCarriedIn(e.target.value)}
      />
    </div>
  );
}
