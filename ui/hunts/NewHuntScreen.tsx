// The new-hunt screen: pick a Pokémon form, the game, how you're hunting (one of the game's odds
// lines, or odds of your own) and the encounters already made, then start the hunt. The modifiers
// ticked under "What you have" live in the settings and change the odds lines at once.
import { classNames, labelClass, linkButtonClass } from '../base/styles';
import { dragRegion, TitleBar } from '../base/TitleBar';
import { getDataClient, type DataClient } from '../cloud/dataClient';
import { NewHuntForm } from './NewHuntFields';
import { PokemonSearch } from './PokemonSearch';
import { useNewHunt } from './useNewHunt';

export { chosenMethodKey, newHuntTexts, ownOddsKey } from './newHuntForm';

export interface NewHuntScreenProps {
  onBack: () => void;
  /** Runs once the hunt has started; it is then the current hunt. */
  onStarted: () => void;
  /** The client that reads the catalogue; the app's own when left out. */
  client?: DataClient;
}

export function NewHuntScreen({ onBack, onStarted, client }: NewHuntScreenProps) {
  const reader = client ?? getDataClient();
  const hunt = useNewHunt(reader, onStarted);
  const { picked, message } = hunt;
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
          <PokemonSearch onPick={hunt.pick} client={reader} />
        ) : (
          <NewHuntForm hunt={hunt} picked={picked} />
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
