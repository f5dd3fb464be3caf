// The watch setup's way of counting by reading the screen: the game's encounter phrases and the
// ones the user taught, one of them recommended; teaching a new one while the user counts three
// encounters; what the screen says now and whether the chosen phrase matches it.
import { useEffect, useRef, useState } from 'react';
import { sharedClock } from '../base/sharedClock';
import { classNames, labelClass, linkButtonClass, primaryButtonClass, secondaryButtonClass } from '../base/styles';
import { useAppState } from '../hunts/appState';
import type { Hunt } from '../hunts/huntRecords';
import { failureMessage, grabPicture, readScreenText, type Picture } from './captureClient';
import type { PhraseSuggestion } from './learnPhrases';
import { LineRecorder } from './learnRecorder';
import { matchPhrase } from './phrases';
import { readingProfileFor } from './profiles';
import {
  cannotReadHunt,
  keepableTemplate,
  phraseList,
  phraseTag,
  recommendedPhrase,
  speciesName,
  taughtFor,
  taughtPhrase,
  templateLabel,
  withTaughtPhrase,
} from './ReadScreenPhrases';
import { useEngineHold, useHandCounts } from './setupMarking';
import { readScreenTexts as texts } from './setupTexts';
import { watchOf, withChosenPhrase, writeConsoleWatch, type ChosenSource } from './setupWatch';
import { speciesIndex } from './speciesTable';
import { TeachMarking } from './TeachMarking';
import type { OcrLine } from './textMatch';
import type { Phrase, TextRule } from '../hunts/watchSettings';

export { recommendedPhrase, speciesName, templateLabel } from './ReadScreenPhrases';

export interface ReadScreenPanelProps {
  inputId: string;
  /** The source chosen on the watch setup screen. */
  watch: ChosenSource;
  /** The newest preview picture, or null. */
  picture: Picture | null;
  onUseBoxes: () => void;
}

type TeachFlow = { stage: 'marking' } | { stage: 'offered'; offers: PhraseSuggestion[] } | null;

/** How long the screen must stay quiet after the third mark (and after each later one) before learning. */
const quietAfterMarksMs = 3000;
const readingPauseMs = 600;
const linesShown = 4;

/** Reads the newest picture's text, again 600 ms after each reading ends, for as long as the caller is shown. */
function useScreenReading(picture: Picture | null) {
  const [lines, setLines] = useState<OcrLine[] | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const newest = useRef(picture);
  newest.current = picture;
  useEffect(() => {
    let gone = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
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
      if (!gone) timer = setTimeout(() => void read(), readingPauseMs);
    };
    void read();
    return () => {
      gone = true;
      clearTimeout(timer);
    };
  }, []);
  return { lines, problem };
}

/** The teach-a-line flow: a line recorder that learns once the user has counted three encounters. */
function useTeachFlow(inputId: string, hunt: Hunt | null) {
  const [flow, setFlow] = useState<TeachFlow>(null);
  const [marks, setMarks] = useState(0);
  const [problem, setProblem] = useState<string | null>(null);
  const recorder = useRef<LineRecorder | null>(null);

  const stop = () => {
    recorder.current?.stop();
    recorder.current = null;
  };
  useEffect(() => stop, []);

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
    stop();
    const made = new LineRecorder({ read: async () => readScreenText(await grabPicture(watch)) });
    recorder.current = made;
    let marksSeen = 0;
    made.onChange(() => {
      if (recorder.current !== made) return;
      setMarks(made.marks);
      setProblem(made.problem);
      if (made.marks > marksSeen) {
        marksSeen = made.marks;
        if (made.marks >= 3) learnWhenQuiet(made, made.marks);
      }
    });
    setMarks(0);
    setProblem(null);
    setFlow({ stage: 'marking' });
    made.start();
  };

  const end = () => {
    stop();
    setFlow(null);
  };

  return { flow, marks, problem, start, end };
}

export function ReadScreenPanel({ inputId, watch, picture, onUseBoxes }: ReadScreenPanelProps) {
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
    writeConsoleWatch(inputs, updateInputs, inputId, change);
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

  if (input === null) return null;

  if (teach.flow?.stage === 'marking') {
    return (
      <section className="read-screen">
        <TeachMarking
          introEnd={texts.teachIntroEnd}
          marks={teach.marks}
          working={teach.marks >= 3}
          problem={teach.problem}
          onPress={() => void pressInput(inputId)}
          pressDisabled={hunt === null}
          onCancel={teach.end}
        />
      </section>
    );
  }
  if (teach.flow?.stage === 'offered') {
    return (
      <section className="read-screen">
        <Offers
          offers={teach.flow.offers}
          onPick={pickOffer}
          onTryAgain={() => teach.start(watch)}
          onUseABox={() => {
            teach.end();
            onUseBoxes();
          }}
        />
      </section>
    );
  }

  return (
    <section className="read-screen">
      <h2 className={labelClass}>{texts.title}</h2>
      {hunt !== null && cannotReadHunt(hunt) && (
        <p className="read-screen-note warning">
          {texts.nidoranWarning}{' '}
          <button type="button" className="read-screen-inline" onClick={onUseBoxes}>
            {texts.useBoxes}
          </button>
          .
        </p>
      )}
      {rule !== null && !choosing && (
        <RuleLine
          rule={rule}
          hunt={hunt}
          onChange={() => setChoosing(true)}
          onTeach={() => teach.start(watch)}
          onAutoTrack={setAutoTrack}
        />
      )}
      {(rule === null || choosing) && (
        <div className="read-screen-choose">
          {hunt === null ? (
            <p>{texts.chooseHunt}</p>
          ) : phrases.length > 0 ? (
            <>
              <p>{profile ? texts.pickLine : texts.taughtLines}</p>
              <div className="read-screen-phrases">
                {phrases.map((phrase) => (
                  <button
                    key={phrase.id}
                    type="button"
                    className={classNames(
                      secondaryButtonClass,
                      'read-screen-phrase',
                      rule?.phrase.id === phrase.id && 'is-chosen',
                    )}
                    onClick={() => choose(phrase)}
                  >
                    <span className="read-screen-phrase-text">{templateLabel(phrase.template)}</span>
                    <span className="read-screen-phrase-tag">{texts.tags[phraseTag(phrase, recommended)]}</span>
                  </button>
                ))}
              </div>
            </>
          ) : (
            <p>{texts.notLearned(hunt.label.gameName)}</p>
          )}
          <div className="read-screen-actions">
            <button
              type="button"
              className={phrases.length === 0 ? primaryButtonClass : linkButtonClass}
              disabled={hunt === null}
              onClick={() => teach.start(watch)}
            >
              {texts.teachIt}
            </button>
            {choosing && (
              <button type="button" className={linkButtonClass} onClick={() => setChoosing(false)}>
                {texts.cancel}
              </button>
            )}
          </div>
        </div>
      )}
      <ReadingNow lines={reading.lines} problem={reading.problem} rule={rule} />
      <button type="button" className={classNames(linkButtonClass, 'read-screen-use-boxes')} onClick={onUseBoxes}>
        {texts.useBoxes}
      </button>
    </section>
  );
}

interface RuleLineProps {
  rule: TextRule;
  hunt: Hunt | null;
  onChange: () => void;
  onTeach: () => void;
  onAutoTrack: (on: boolean) => void;
}

function RuleLine({ rule, hunt, onChange, onTeach, onAutoTrack }: RuleLineProps) {
  return (
    <div className="read-screen-rule">
      <p>
        {texts.countsWhen}
        <strong>{templateLabel(rule.phrase.template)}</strong>
        {texts.shows}
        {texts.ruleEnd[rule.phrase.kind]}
      </p>
      <div className="read-screen-actions">
        <button type="button" className={linkButtonClass} onClick={onChange}>
          {texts.change}
        </button>
        <button type="button" className={linkButtonClass} disabled={hunt === null} onClick={onTeach}>
          {texts.teachAnother}
        </button>
      </div>
      <label className="read-screen-track">
        <input type="checkbox" checked={rule.autoTrack} onChange={(e) => onAutoTrack(e.target.checked)} />
        <span>{texts.autoTrack(hunt?.label.formName || null)}</span>
      </label>
    </div>
  );
}

function ReadingNow({
  lines,
  problem,
  rule,
}: {
  lines: OcrLine[] | null;
  problem: string | null;
  rule: TextRule | null;
}) {
  let body;
  if (problem !== null) body = <p className="warning">{problem}</p>;
  else if (lines === null) body = <p className="muted">{texts.gettingReady}</p>;
  else if (lines.length === 0) body = <p className="muted">{texts.noText}</p>;
  else {
    body = (
      <ul className="read-screen-lines">
        {lines.slice(0, linesShown).map((line, n) => (
          <li key={n}>{line.text}</li>
        ))}
      </ul>
    );
  }
  let verdict = null;
  if (rule !== null && lines !== null) {
    const match = matchPhrase(rule.phrase, lines, speciesIndex);
    const name = match ? speciesName(match.speciesId) : null;
    verdict = match ? (
      <p className="read-screen-match">{name !== null ? texts.wouldCountSpecies(name) : texts.wouldCount}</p>
    ) : (
      <p className="muted">{texts.notShowing}</p>
    );
  }
  return (
    <div className="read-screen-now">
      <h3 className={labelClass}>{texts.readingNow}</h3>
      {body}
      {verdict}
    </div>
  );
}

interface OffersProps {
  offers: PhraseSuggestion[];
  onPick: (offer: PhraseSuggestion) => void;
  onTryAgain: () => void;
  onUseABox: () => void;
}

function Offers({ offers, onPick, onTryAgain, onUseABox }: OffersProps) {
  return (
    <div className="teach-offers">
      {offers.length === 0 ? (
        <p className="warning">{texts.nothingShowed}</p>
      ) : (
        <>
          <p>{texts.pickOffer}</p>
          {offers.map((offer) => (
            <button
              key={offer.template}
              type="button"
              className={classNames(secondaryButtonClass, 'teach-offer')}
              onClick={() => onPick(offer)}
            >
              <span className="teach-offer-text">{templateLabel(offer.template)}</span>
              {offer.speciesIds.some((id) => id !== null) && (
                <span className="teach-offer-read">
                  {texts.read(offer.speciesIds.map((id) => speciesName(id) ?? '?').join(', '))}
                </span>
              )}
            </button>
          ))}
        </>
      )}
      <div className="read-screen-actions">
        <button type="button" className={linkButtonClass} onClick={onTryAgain}>
          {texts.tryAgain}
        </button>
        <button type="button" className={linkButtonClass} onClick={onUseABox}>
          {texts.useABox}
        </button>
      </div>
    </div>
  );
}
