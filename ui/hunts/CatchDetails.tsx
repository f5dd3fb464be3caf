// The optional details of a find or a phase (ball, gender, nickname, date caught): the form that
// takes them as typed and the check that turns what was typed into the details that are saved.
import type { ReactNode } from 'react';
import { labelClass, inputClass } from '../base/styles';
import {
  balls,
  earliestCatchDate,
  genders,
  huntLimits,
  isBallKey,
  isCalendarDate,
  isCatchDate,
  type CatchDetails,
  type Gender,
} from '../model/huntRecords';
import { CatchDateField } from './CatchDateField';

/** The details as typed; an empty text is a detail not given. */
export interface CatchDetailsDraft {
  nickname: string;
  ball: string;
  gender: string;
  caughtOn: string;
}

export const emptyCatchDetails: CatchDetailsDraft = { nickname: '', ball: '', gender: '', caughtOn: '' };

export const catchDetailsTexts = {
  nicknameTooLong: 'That nickname is too long.',
  future: "The date can't be in the future.",
  tooEarly: "The date can't be before 27 February 1996.",
  notADate: 'Check the date caught.',
} as const;

/** The first `most` characters (Unicode code points) of a text. */
export function limitCodePoints(text: string, most: number): string {
  const points = [...text];
  return points.length > most ? points.slice(0, most).join('') : text;
}

const isGender = (value: string): value is Gender => (genders as readonly string[]).includes(value);

/** A problem to show, or the details to save. */
export function checkCatchDetails(draft: CatchDetailsDraft, now: number): string | CatchDetails {
  const nickname = draft.nickname.trim();
  if ([...nickname].length > huntLimits.nicknameMax) return catchDetailsTexts.nicknameTooLong;
  const caughtOn = draft.caughtOn;
  if (caughtOn !== '' && !isCatchDate(caughtOn, now)) {
    if (!isCalendarDate(caughtOn)) return catchDetailsTexts.notADate;
    return caughtOn < earliestCatchDate ? catchDetailsTexts.tooEarly : catchDetailsTexts.future;
  }
  return {
    nickname: nickname === '' ? null : nickname,
    ball: isBallKey(draft.ball) ? draft.ball : null,
    gender: isGender(draft.gender) ? draft.gender : null,
    caughtOn: caughtOn === '' ? null : caughtOn,
  };
}

export interface CatchDetailsFormProps {
  draft: CatchDetailsDraft;
  onChange: (draft: CatchDetailsDraft) => void;
  /** Tells this form's fields apart from another one's on the same screen. */
  idPrefix?: string;
}

/** One labelled field of the form. */
function DetailField({ id, label, children }: { id: string; label: string; children: ReactNode }) {
  return (
    <div className="catch-details-field">
      <label className={labelClass} htmlFor={id}>
        {label}
      </label>
      {children}
    </div>
  );
}

export function CatchDetailsForm({ draft, onChange, idPrefix = 'catch' }: CatchDetailsFormProps) {
  const set = (field: keyof CatchDetailsDraft, value: string) => onChange({ ...draft, [field]: value });
  const id = (field: string) => `${idPrefix}-${field}`;
  return (
    <div className="catch-details">
      <DetailField id={id('ball')} label="Ball">
        <select id={id('ball')} className={inputClass} value={draft.ball} onChange={(e) => set('ball', e.target.value)}>
          <option value="">Not recorded</option>
          {balls.map((ball) => (
            <option key={ball.key} value={ball.key}>
              {ball.label}
            </option>
          ))}
        </select>
      </DetailField>
      <DetailField id={id('gender')} label="Gender">
        <select
          id={id('gender')}
          className={inputClass}
          value={draft.gender}
          onChange={(e) => set('gender', e.target.value)}
        >
          <option value="">Not recorded</option>
          <option value="male">♂ Male</option>
          <option value="female">♀ Female</option>
          <option value="genderless">No gender</option>
        </select>
      </DetailField>
      <DetailField id={id('nickname')} label="Nickname">
        <input
          id={id('nickname')}
          className={inputClass}
          type="text"
          autoComplete="off"
          spellCheck={false}
          value={draft.nickname}
          // Counted in characters, not in the web view's UTF-16 units: 20 emoji fit.
          onChange={(e) => set('nickname', limitCodePoints(e.target.value, huntLimits.nicknameMax))}
        />
      </DetailField>
      <CatchDateField
        id={id('date')}
        label="Date caught"
        value={draft.caughtOn}
        onChange={(value) => set('caughtOn', value)}
        earliest={earliestCatchDate}
      />
    </div>
  );
}
