// The reading side of the watch setup's read-the-screen way: reading what the screen says now,
// teaching a new line while the user counts three encounters, and the console's text rule with the
// phrases to choose from.
import { useEffect, useRef, useState } from 'react';
import { sharedClock, type Cancel } from '../../base/sharedClock';
import { useAppState } from '../../hunts/appState';
import type { Hunt } from '../../model/huntRecords';
import { failureMessage, grabPicture, readScreenText, type Picture } from '../capture/captureClient';
import type { PhraseSuggestion } from '../text/learnPhrases';
import { LineRecorder } from './learnRecorder';
import { readingProfileFor } from '../text/profiles';
import {
  keepableTemplate,
  phraseList,
  recommendedPhrase,
  taughtFor,
  taughtPhrase,
  withTaughtPhrase,
} from './ReadScreenPhrases';
import { useEngineHold, useHandCounts, useMarkingFlow } from './setupMarking';
import { readScreenTexts as texts } from './setupTexts';
import { watchOf, withChosenPhrase, writeConsoleWatch, type ChosenSource, type Released } from './setupWatch';
import type { OcrLine } from '../text/textMatch';
import type { Phrase } from '../../model/watchSettings';

type TeachFlow = { stage: 'marking' } | { stage: 'offered'; offers: PhraseSuggestion[] } | null;

/** How long the screen must stay quiet after the third mark (and after each later one) before learning. */
const quietAfterMarksMs = 3000;
const readingPauseMs = 600;

/** Reads the newest picture's text, again 600 ms after each reading ends, for as long as the caller is shown. */
export function useScreenReading(picture: Picture | null) {
  const [lines, setLines] = useState<OcrLine[] | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const newest = useRef(picture);
  newest.current = picture;
  useEffect(() => {
    let gone = false;
    let stopTimer: Cancel = () => {};
    const read = async () => {
      const shown = newest.current;
      if (shown !== null) {
        try {
          const read = await readScreenText(shown);
          if (gone) return;
          setLines(read);
          setProblem(null);
        } catch (error) {
          if (gone) return;
          const message = failureMessage(error);
          setProblem(/reading the screen/i.test(message) ? message : texts.couldNotRead);
        }
      }
      if (!gone) stopTimer = sharedClock.after(readingPauseMs, () => void read());
    };
    void read();
    return () => {
      gone = true;
      stopTimer();
    };
  }, []);
  return { lines, problem };
}

/** The teach-a-line flow: a line recorder that learns once the user has counted three encounters. */
export function useTeachFlow(inputId: string, hunt: Hunt | null) {
  const { flow, setFlow, marks, problem, recorder, run, end } = useMarkingFlow<LineRecorder, NonNullable<TeachFlow>>();

  const marking = flow?.stage === 'marking';
  useEngineHold(inputId, marking);
  useHandCounts(hunt?.id ?? null, marking, () => recorder.current?.mark());

  const learnWhenQuiet = (made: LineRecorder, marksThen: number) => {
    void sharedClock.wait(quietAfterMarksMs).then(() => {
      // A later mark started the wait again, or the flow ended meanwhile.
      if (recorder.current !== made || made.marks !== marksThen) return;
      made.stop();
      setFlow({ stage: 'offered', offers: made.result().filter((offer) => keepableTemplate(offer.template)) });
    });
  };

  const start = (watch: ChosenSource) => {
    const made = new LineRecorder({ read: async () => readScreenText(await grabPicture(watch)) });
    let marksSeen = 0;
    run(made, { stage: 'marking' }, () => {
      if (made.marks > marksSeen) {
        marksSeen = made.marks;
        if (made.marks >= 3) learnWhenQuiet(made, made.marks);
      }
    });
  };

  return { flow, marks, problem, start, end };
}

/** The console's text rule on the chosen source, the phrases to choose from, and choosing one. */
export function useReadScreen(inputId: string, watch: ChosenSource, picture: Picture | null, released?: Released) {
  const { inputs, updateInputs, settings, updateSettings, hunts, pressInput } = useAppState();
  const [choosing, setChoosing] = useState(false);
  const reading = useScreenReading(picture);
  const input = inputs.find((i) => i.id === inputId) ?? null;
  const hunt = input?.huntId ? (hunts.find((h) => h.id === input.huntId) ?? null) : null;
  const teach = useTeachFlow(inputId, hunt);

  const gameSlug = hunt?.label.gameSlug || null;
  const profile = readingProfileFor(gameSlug);
  const phrases = phraseList(profile, taughtFor(settings.taughtPhrases, gameSlug));
  const rule = watchOf(input?.auto ?? null, watch)?.text ?? null;
  const recommended = profile && hunt ? recommendedPhrase(profile, hunt.formId) : null;

  const write = (change: Parameters<typeof writeConsoleWatch>[3]) =>
    writeConsoleWatch(inputs, updateInputs, inputId, change, released);
  const choose = (phrase: Phrase) => {
    write((i) => withChosenPhrase(watch, i.auto, phrase));
    setChoosing(false);
  };
  const setAutoTrack = (autoTrack: boolean) =>
    write((i) => {
      const same = watchOf(i.auto, watch);
      return same?.text ? { ...same, text: { ...same.text, autoTrack } } : i.auto;
    });
  const pickOffer = (offer: PhraseSuggestion) => {
    const phrase = taughtPhrase(offer.template, crypto.randomUUID());
    if (gameSlug !== null)
      updateSettings({ taughtPhrases: withTaughtPhrase(settings.taughtPhrases, gameSlug, phrase) });
    choose(phrase);
    teach.end();
  };

  const shown = { input, hunt, profile, phrases, rule, recommended, reading, teach, choosing };
  return { ...shown, inputId, setChoosing, choose, setAutoTrack, pickOffer, pressInput };
}

export type ReadScreen = ReturnType<typeof useReadScreen>;
