// The parts of the read-the-screen panel: the rule in use, the phrases to choose from, what the
// screen says now, and the lines a teaching offers.
import { classNames, labelClass, linkButtonClass, primaryButtonClass, secondaryButtonClass } from '../../base/styles';
import type { Hunt } from '../../model/huntRecords';
import type { PhraseSuggestion } from '../text/learnPhrases';
import { matchPhrase } from '../text/phrases';
import type { ReadScreen } from './readScreenFlows';
import { phraseTag, speciesName, templateLabel } from './ReadScreenPhrases';
import { readScreenTexts as texts } from './setupTexts';
import type { ChosenSource } from './setupWatch';
import { speciesIndex } from '../text/speciesTable';
import type { OcrLine } from '../text/textMatch';
import { TeachMarking } from './TeachMarking';
import type { TextRule } from '../../model/watchSettings';

const linesShown = 4;

interface TeachProps {
  panel: ReadScreen;
  watch: ChosenSource;
  onUseBoxes: () => void;
}

/** Teaching a line: the marks while the user counts, then the lines offered. */
export function TeachSection({ panel, watch, onUseBoxes }: TeachProps) {
  const { teach, hunt } = panel;
  if (teach.flow?.stage === 'marking') {
    return (
      <section className="read-screen">
        <TeachMarking
          introEnd={texts.teachIntroEnd}
          marks={teach.marks}
          working={teach.marks >= 3}
          problem={teach.problem}
          onPress={() => void panel.pressInput(panel.inputId)}
          pressDisabled={hunt === null}
          onCancel={teach.end}
        />
      </section>
    );
  }
  if (teach.flow?.stage !== 'offered') return null;
  return (
    <section className="read-screen">
      <Offers
        offers={teach.flow.offers}
        onPick={panel.pickOffer}
        onTryAgain={() => teach.start(watch)}
        onUseABox={() => {
          teach.end();
          onUseBoxes();
        }}
      />
    </section>
  );
}

/** The phrases to choose from (or why there are none), teaching a new one, and cancelling a change. */
export function PhraseChoice({ panel, watch }: { panel: ReadScreen; watch: ChosenSource }) {
  const { hunt, phrases, rule, choosing } = panel;
  return (
    <div className="read-screen-choose">
      {hunt === null ? (
        <p>{texts.chooseHunt}</p>
      ) : phrases.length > 0 ? (
        <>
          <p>{panel.profile ? texts.pickLine : texts.taughtLines}</p>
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
                onClick={() => panel.choose(phrase)}
              >
                <span className="read-screen-phrase-text">{templateLabel(phrase.template)}</span>
                <span className="read-screen-phrase-tag">{texts.tags[phraseTag(phrase, panel.recommended)]}</span>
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
          onClick={() => panel.teach.start(watch)}
        >
          {texts.teachIt}
        </button>
        {choosing && (
          <button type="button" className={linkButtonClass} onClick={() => panel.setChoosing(false)}>
            {texts.cancel}
          </button>
        )}
      </div>
    </div>
  );
}

interface RuleLineProps {
  rule: TextRule;
  hunt: Hunt | null;
  onChange: () => void;
  onTeach: () => void;
  onAutoTrack: (on: boolean) => void;
}

export function RuleLine({ rule, hunt, onChange, onTeach, onAutoTrack }: RuleLineProps) {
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

export function ReadingNow({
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
          <li key={n} title={line.text}>
            {line.text}
          </li>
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

export function Offers({ offers, onPick, onTryAgain, onUseABox }: OffersProps) {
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
