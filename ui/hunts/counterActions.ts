// What the counting screen does beyond counting: setting the count by hand and marking the hunt
// found, one operation at a time, with the answer of the last one as the screen's message.
import { useState, type FormEvent } from 'react';
import type { AppState } from './appState';
import type { FoundHunt } from './FoundScreen';
import type { Hunt } from '../model/huntRecords';

/** The open "Set the count" field, the confirmation of "Found it", the message and the wait. */
export function useCounterActions(app: AppState, onFound: (hunt: FoundHunt) => void) {
  const [setCountText, setSetCountText] = useState<string | null>(null);
  const [confirmingFound, setConfirmingFound] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  function openSetCount(shown: number) {
    setSetCountText(String(shown));
    setMessage(null);
  }

  async function saveCount(e: FormEvent) {
    e.preventDefault();
    if (busy || setCountText === null) return;
    const value = setCountText.trim() === '' ? 0 : Number(setCountText);
    setBusy(true);
    const answer = await app.setCount(value);
    setBusy(false);
    setMessage(answer);
    if (answer === null) setSetCountText(null);
  }

  // An operation answers its failures as texts; one it did not foresee still ends the wait, with its text.
  const failedWith = (text: string) => () => {
    setBusy(false);
    setMessage(text);
  };

  function askFound() {
    setConfirmingFound(true);
    setMessage(null);
  }

  async function markFound(hunt: Hunt) {
    if (busy) return;
    const record: FoundHunt = { id: hunt.id, name: hunt.label.formName, pokemonId: hunt.label.pokemonId };
    setBusy(true);
    const answer = await app.found();
    setBusy(false);
    setMessage(answer);
    if (answer === null) {
      setConfirmingFound(false);
      onFound(record);
    }
  }

  const setCount = { text: setCountText, setText: setSetCountText, open: openSetCount, save: saveCount };
  const found = { confirming: confirmingFound, setConfirming: setConfirmingFound, ask: askFound, mark: markFound };
  return { setCount, found, message, setMessage, busy, failedWith };
}

export type CounterActions = ReturnType<typeof useCounterActions>;
