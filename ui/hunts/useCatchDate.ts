// The state of the "Date caught" field: react-aria's date field state, in the hunter's date form,
// with three changes. A day that does not exist (29 February 2025, 31 April) stays as typed and
// is refused, where the library would put the month's last day in its place when the field loses
// focus. The field's date is the one it shows (the library keeps the last whole date while a part
// is cleared, and would describe and submit that). A pasted date fills the field.
import { CalendarDate, createCalendar, DateFormatter, parseDate } from '@internationalized/date';
import { useEffect, useRef } from 'react';
import { useDateFieldState, type DateFieldState, type DateValue } from 'react-stately';
import { fixedFormLocale, partsText, pastedDate, shownParts, type DatePartType } from './catchDateParts';
import { isCalendarDate } from '../model/huntRecords';

export interface CatchDateOptions {
  /** The locale of the hunter's dates, or null where it is unknown. */
  dateLocale: string | null;
  /** The locale of the field's words. */
  wordsLocale: string;
  /** The date the field opens with, YYYY-MM-DD, or anything else for none. */
  initial: string;
  /** The earliest and the latest day the field takes, YYYY-MM-DD. */
  earliest: string;
  latest: string;
}

export interface CatchDateState extends DateFieldState {
  /** Fills the field with the date a pasted text names; false when it names none. */
  paste(text: string): boolean;
}

/** The parts of the date in the order the field shows them. */
const partOrder = (state: DateFieldState): DatePartType[] =>
  state.segments.flatMap((s) => (s.type === 'day' || s.type === 'month' || s.type === 'year' ? [s.type] : []));

export function useCatchDate({ dateLocale, wordsLocale, initial, earliest, latest }: CatchDateOptions): CatchDateState {
  const base = useDateFieldState({
    locale: dateLocale ?? fixedFormLocale,
    createCalendar,
    defaultValue: isCalendarDate(initial) ? parseDate(initial) : null,
    minValue: parseDate(earliest),
    maxValue: parseDate(latest),
    validationBehavior: 'aria',
  });
  const whole = shownParts(base.segments);
  const shownText = whole ? partsText(whole) : null;
  const exists = shownText !== null && isCalendarDate(shownText);
  const value: DateValue | null = exists
    ? base.value?.toString() === shownText
      ? base.value
      : parseDate(shownText)
    : null;
  const isInvalid = whole !== null && (!exists || shownText < earliest || shownText > latest);

  // A pasted day that its month lacks is set once the month shows (the library takes a whole date
  // only when it exists).
  const pendingDay = useRef<number | null>(null);
  useEffect(() => {
    const day = pendingDay.current;
    if (day === null || base.value?.day !== 1) return;
    pendingDay.current = null;
    base.setSegment('day', day);
  });

  const words = new DateFormatter(wordsLocale, { day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' });
  return {
    ...base,
    value,
    isInvalid,
    validationState: isInvalid ? 'invalid' : null,
    displayValidation: { ...base.displayValidation, isInvalid, validationErrors: [] },
    // What the hunter typed stays as typed when the field loses focus.
    confirmPlaceholder: () => {},
    formatValue: () => (value ? words.format(value.toDate('UTC')) : ''),
    paste(text) {
      const parts = pastedDate(text, partOrder(base));
      if (!parts) return false;
      const iso = partsText(parts);
      if (isCalendarDate(iso)) {
        base.setValue(parseDate(iso));
        return true;
      }
      const first = new CalendarDate(parts.year, parts.month, 1);
      if (base.value?.toString() === first.toString()) {
        base.setSegment('day', parts.day);
      } else {
        pendingDay.current = parts.day;
        base.setValue(first);
      }
      return true;
    },
  };
}
