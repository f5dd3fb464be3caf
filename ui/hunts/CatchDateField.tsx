// "Date caught": a date written the way the hunter writes dates (the order and separators of their
// locale; one fixed form, "17 Dec 2026", where the locale is unknown), with the words of the rest
// of the app (English), typed part by part, pasted whole, or picked in a calendar. The field and its
// calendar take the same days as the check on saving: from 27 February 1996 to the catch-date
// limit. What the field gives stays as stored: four-digit year, two-digit month and two-digit day
// joined by hyphens, or empty; while the parts shown name no day (some missing, or 31 April) it
// gives them as shown, which is no date, so saving asks to check it.
import { parseDate, type CalendarDate } from '@internationalized/date';
import { useEffect, useRef, useState, type ClipboardEvent } from 'react';
import {
  Button,
  Calendar,
  CalendarCell,
  CalendarGrid,
  DateFieldStateContext,
  DateSegment,
  Dialog,
  DialogTrigger,
  Heading,
  I18nProvider,
  Popover,
  type DateSegmentRenderProps,
} from 'react-aria-components';
import { useDateField } from 'react-aria';
import { hunterDateLocale } from '../base/dateLocale';
import { classNames, inputClass, labelClass } from '../base/styles';
import { dateWordsLocale, heldText, shortMonths } from './catchDateParts';
import { isCalendarDate, latestCatchDate } from '../model/huntRecords';
import { useCatchDate, type CatchDateState } from './useCatchDate';

/** What a part shows: its digits, or, while empty, what it asks for, in the app's words. */
function partText(segment: DateSegmentRenderProps, fixedForm: boolean): string {
  if (segment.type === 'literal') return fixedForm ? ' ' : segment.text;
  if (segment.type === 'month' && fixedForm) {
    return segment.isPlaceholder || segment.value == null ? 'mmm' : shortMonths[segment.value - 1];
  }
  if (!segment.isPlaceholder) return segment.text;
  return segment.type === 'year' ? 'yyyy' : segment.type === 'month' ? 'mm' : 'dd';
}

export interface CatchDateFieldProps {
  id: string;
  label: string;
  /** YYYY-MM-DD, or empty. */
  value: string;
  onChange: (value: string) => void;
  /** The earliest day offered, YYYY-MM-DD. */
  earliest: string;
}

export function CatchDateField(props: CatchDateFieldProps) {
  const dateLocale = hunterDateLocale();
  return (
    <I18nProvider locale={dateWordsLocale(dateLocale)}>
      <CatchDate {...props} dateLocale={dateLocale} />
    </I18nProvider>
  );
}

interface CatchDateProps extends CatchDateFieldProps {
  dateLocale: string | null;
}

function CatchDate({ id, label, value, onChange, earliest, dateLocale }: CatchDateProps) {
  // The latest day is read again whenever the calendar opens, so a screen left open past
  // midnight offers the new day.
  const [latest, setLatest] = useState(() => latestCatchDate(Date.now()));
  const [open, setOpen] = useState(false);
  const state = useCatchDate({
    dateLocale,
    wordsLocale: dateWordsLocale(dateLocale),
    initial: value,
    earliest,
    latest,
  });
  const fieldRef = useRef<HTMLDivElement>(null);
  const { labelProps, fieldProps, inputProps } = useDateField({ label, validationBehavior: 'aria' }, state, fieldRef);

  // The form hears what the field holds whenever that changes.
  const held = heldText(state.segments);
  const told = useRef({ held, onChange, value });
  told.current = { held, onChange, value };
  useEffect(() => {
    if (held !== told.current.value) told.current.onChange(held);
  }, [held]);

  const onPaste = (e: ClipboardEvent) => {
    if (state.paste(e.clipboardData.getData('text/plain'))) e.preventDefault();
  };
  const pick = (date: CalendarDate) => {
    state.setValue(date);
    setOpen(false);
  };
  return (
    <div className="catch-details-field catch-date">
      <span {...labelProps} className={labelClass}>
        {label}
      </span>
      <div id={id} className={classNames(inputClass, 'catch-date-group')}>
        <DateFieldStateContext.Provider value={state}>
          <div {...fieldProps} ref={fieldRef} className="catch-date-input" onPaste={onPaste}>
            {state.segments.map((segment, i) => (
              <DateSegment key={i} segment={segment} className="catch-date-segment">
                {(shown) => partText(shown, dateLocale === null)}
              </DateSegment>
            ))}
          </div>
        </DateFieldStateContext.Provider>
        <input {...inputProps} />
        <DialogTrigger
          isOpen={open}
          onOpenChange={(opening) => {
            if (opening) setLatest(latestCatchDate(Date.now()));
            setOpen(opening);
          }}
        >
          <Button className="catch-date-open" aria-label="Calendar">
            ▾
          </Button>
          <Popover className="catch-date-popover" placement="bottom end">
            <Dialog className="catch-date-dialog" aria-label={label}>
              <CatchCalendar state={state} earliest={earliest} latest={latest} onPick={pick} />
            </Dialog>
          </Popover>
        </DialogTrigger>
      </div>
    </div>
  );
}

interface CatchCalendarProps {
  state: CatchDateState;
  earliest: string;
  latest: string;
  onPick: (date: CalendarDate) => void;
}

function CatchCalendar({ state, earliest, latest, onPick }: CatchCalendarProps) {
  const shown = state.value?.toString() ?? '';
  return (
    <Calendar
      className="catch-date-calendar"
      autoFocus
      value={isCalendarDate(shown) ? parseDate(shown) : null}
      minValue={parseDate(earliest)}
      maxValue={parseDate(latest)}
      onChange={onPick}
    >
      <header className="catch-date-month">
        <Button slot="previous" aria-label="Previous month">
          ‹
        </Button>
        <Heading />
        <Button slot="next" aria-label="Next month">
          ›
        </Button>
      </header>
      <CalendarGrid className="catch-date-grid">
        {(date) => <CalendarCell date={date} className="catch-date-day" />}
      </CalendarGrid>
    </Calendar>
  );
}
