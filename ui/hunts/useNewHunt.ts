// The state behind the new-hunt screen: the form picked and the games loaded for it, the fields,
// and starting the hunt they describe.
import { useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import type { DataClient } from '../cloud/dataClient';
import { useAppState } from './appState';
import { chosenMethodKey, readNewHunt, safeMethodChoices } from './newHuntForm';
import { firstGame, loadHuntChoices, type HuntChoices } from './newHuntLoad';
import type { FormSearchHit } from './search';
import { modifiersStack, tickedModifiers } from './oddsArithmetic';
import { mostModifiers } from '../model/settingsRecord';

/** The form picked, the games loaded for it and the one chosen, with its modifiers and odds lines. */
function usePickedForm(reader: DataClient, setMessage: (text: string | null) => void) {
  const { settings } = useAppState();
  const [picked, setPicked] = useState<FormSearchHit | null>(null);
  const [loaded, setLoaded] = useState<HuntChoices | null>(null);
  const [gameId, setGameId] = useState<number | null>(null);
  const [methodKey, setMethodKey] = useState<string | null>(null);
  // Identifies the latest load: an answer counts only while its load is still the latest.
  const loads = useRef(0);

  useEffect(
    () => () => {
      loads.current += 1;
    },
    [],
  );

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

  const chooseGame = (id: number) => {
    setGameId(id);
    setMethodKey(null);
  };
  return { picked, loaded, gameId, game, modifiers, choices, chosen, setMethodKey, pick, change, chooseGame };
}

/** Everything the new-hunt screen shows and does; `onStarted` runs once the hunt has started. */
export function useNewHunt(reader: DataClient, onStarted: () => void) {
  const { startHunt, settings, updateSettings } = useAppState();
  const [ownOdds, setOwnOdds] = useState('');
  const [carriedIn, setCarriedIn] = useState('');
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const form = usePickedForm(reader, setMessage);

  // The modifiers of the game that count: of two that are one or the other, the one ticked last.
  const counted = tickedModifiers(form.modifiers, settings.modifiers).map((m) => m.slug);

  /** Ticks a modifier, unticking those of the game it does not count together with; or unticks it. */
  function toggleModifier(slug: string) {
    const modifier = form.modifiers.find((m) => m.slug === slug);
    if (!modifier) return;
    const others = (s: string) => s !== slug;
    const next = counted.includes(slug)
      ? settings.modifiers.filter(others)
      : [
          ...settings.modifiers.filter((s) => {
            const other = form.modifiers.find((m) => m.slug === s);
            return others(s) && (!other || modifiersStack(modifier, other));
          }),
          slug,
        ].slice(-mostModifiers);
    updateSettings({ modifiers: next });
  }

  async function start(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    const details = readNewHunt({ ...form, ownOdds, carriedIn });
    if (typeof details === 'string') {
      setMessage(details);
      return;
    }
    setBusy(true);
    setMessage(null);
    const problem = await startHunt(details);
    setBusy(false);
    if (problem) setMessage(problem);
    else onStarted();
  }

  const fields = { ownOdds, setOwnOdds, carriedIn, setCarriedIn };
  return { ...form, ...fields, ticked: counted, toggleModifier, message, busy, start };
}

export type NewHuntState = ReturnType<typeof useNewHunt>;
