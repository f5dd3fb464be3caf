// The text side of a console's watch: reads the watched phrase off a tick's lines and steps the
// console's text detector. A name at a phrase's end is read twice before it counts; a gift counts
// once until the game's reset phrase shows.
import type { PhraseMatch } from './phrases';
import { matchPhrase } from './phrases';
import {
  confirmRead,
  endsWithName,
  primedTextDetector,
  stepTextDetector,
  type TextContext,
  type TextDetectorState,
  type UnconfirmedRead,
} from './textCounting';
import type { OcrLine } from './textMatch';
import type { TextRule } from '../../model/watchSettings';

export class TextWatch {
  private known: TextDetectorState | null = null;
  private unconfirmed: UnconfirmedRead | null = null;

  /** What shows on screen now, and the match that counted, if one did. */
  read(
    rule: TextRule,
    cooldownMs: number,
    lines: readonly OcrLine[],
    context: TextContext,
    now: number,
  ): { match: PhraseMatch | null; counted: PhraseMatch | null } {
    const seen = matchPhrase(rule.phrase, lines, context.names);
    const known = this.known;
    let match: PhraseMatch | null = seen;
    if (endsWithName(rule.phrase.template) && !known?.showing) {
      const checked = confirmRead(this.unconfirmed, seen, lines);
      match = checked.match;
      this.unconfirmed = checked.stored ?? null;
    }
    if (!known) {
      // The first look after a reset only notes what is on screen: an encounter already showing
      // (counted by hand, perhaps) is not counted. The raw match decides, so a name not yet read
      // twice still counts as showing.
      this.known = primedTextDetector(seen !== null);
      return { match, counted: null };
    }
    const gift = rule.phrase.kind === 'gift';
    const resetSeen = gift && resetShowing(lines, context);
    const step = stepTextDetector(known, match, now, { cooldownMs, oncePerReset: gift }, resetSeen);
    this.known = step.state;
    return { match, counted: step.counted ? match : null };
  }
}

/** Whether the game's reset phrase shows on the lines. */
function resetShowing(lines: readonly OcrLine[], context: TextContext): boolean {
  const reset = context.game?.phrases.find((p) => p.kind === 'reset');
  return reset !== undefined && matchPhrase(reset, lines, context.names) !== null;
}
