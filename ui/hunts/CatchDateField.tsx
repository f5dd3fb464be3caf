// "Date caught": a date written the way the hunter writes dates (the order and separators of their
// locale; one fixed form, "17 Dec 2026", where the locale is unknown), typed part by part or
// picked in a calendar that offers no day after today. What the field gives stays as stored:
// four-digit year, two-digit month and two-digit day joined by hyphens, or empty; while only some
// parts are filled in it gives them as shown, which is no date, so saving asks to check it.
import { parseDate, type CalendarDate } from '@internationalized/date';
import { useCallback, useContext, useEffect, useState } from 'react';
import {
  Button,
  Calendar,
  CalendarCell,
  CalendarGrid,
  DateInput,
  DatePicker,
  DateFieldStateContext,
  DateSegment,
  Dialog,
  Group,
  Heading,
  I18nProvider,
  Label,
  Popover,
  type DateSegmentRenderProps,
  type DateInputProps,
} from 'react-aria-components';
import { hunterDateLocale } from '../base/dateLocale';
import { classNames, inputClass, labelClass } from '../base/styles';
import { isCalendarDate, localDate } from './huntRecords';

/** The locale the fixed form is built on: day, month, year. */
const fixedFormLocale = 'en-GB';
const shortMonths = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/** A segment of the fixed form: the month by its short name, the parts apart by spaces. */
function fixedFormText(segment: DateSegmentRenderProps): string {
  if (segment.type === 'literal') return ' ';
  if (segment.type !== 'month') return segment.isPlaceholder ? segment.placeholder : segment.text;
  return segment.isPlaceholder || segment.value == null ? 'mmm' : shortMonths[segment.value - 1];
}

/** One part of the field (the day, a separator, …) as the field's state has it. */
type FieldSegment = Parameters<DateInputProps['children']>[0];

const asDate = (text: string): CalendarDate | null => (isCalendarDate(text) ? parseDate(text) : null);

/**
 * What the field holds, from its parts: the date when all are filled in, empty when none is, and
 * the parts as shown otherwise. (The field itself keeps its last whole date while a part is
 * cleared, which would save a date other than the one shown.)
 */
function heldText(segments: readonly FieldSegment[], value: { toString(): string } | null): string {
  const parts = segments.filter((segment) => segment.isEditable);
  const missing = parts.filter((segment) => segment.isPlaceholder).length;
  if (missing === parts.length) return '';
  if (missing === 0 && value !== null) return value.toString();
  return segments.map((segment) => (segment.isPlaceholder ? segment.placeholder : segment.text)).join('');
}

interface SegmentProps {
  segment: FieldSegment;
  fixedForm: boolean;
  /** Told what the field holds whenever that changes (by its first part only). */
  onHeld: (held: string) => void;
}

function CatchDateSegment({ segment, fixedForm, onHeld }: SegmentProps) {
  const state = useContext(DateFieldStateContext);
  const first = state?.segments.find((s) => s.isEditable)?.type === segment.type;
  const held = state && first ? heldText(state.segments, state.value) : null;
  useEffect(() => {
    if (held !== null) onHeld(held);
  }, [held, onHeld]);
  return (
    <DateSegment segment={segment} className="catch-date-segment">
      {fixedForm ? fixedFormText : undefined}
    </DateSegment>
  );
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

export function CatchDateField({ id, label, value, onChange, earliest }: CatchDateFieldProps) {
  const locale = hunterDateLocale();
  // Today is read again whenever the calendar opens, so a screen left open past midnight offers
  // the new day.
  const [today, setToday] = useState(() => localDate(Date.now()));
  const hold = useCallback(
    (held: string) => {
      if (held !== value) onChange(held);
    },
    [value, onChange],
  );
  return (
    <I18nProvider locale={locale ?? fixedFormLocale}>
      <DatePicker
        id={id}
        className="catch-details-field catch-date"
        // The field keeps what is typed; what it holds reaches the form through its parts.
        defaultValue={asDate(value)}
        minValue={parseDate(earliest)}
        maxValue={parseDate(today)}
        onOpenChange={(open) => open && setToday(localDate(Date.now()))}
        // The screen checks the date when it is saved and says what is wrong; the field only offers.
        validationBehavior="aria"
      >
        <Label className={labelClass}>{label}</Label>
        <Group className={classNames(inputClass, 'catch-date-group')}>
          <DateInput className="catch-date-input">
            {(segment) => <CatchDateSegment segment={segment} fixedForm={locale === null} onHeld={hold} />}
          </DateInput>
          <Button className="catch-date-open" aria-label="Calendar">
            ▾
          </Button>
        </Group>
        <Popover className="catch-date-popover" placement="bottom end">
          <Dialog className="catch-date-dialog" aria-label={label}>
            <Calendar className="catch-date-calendar">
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
          </Dialog>
        </Popover>
      </DatePicker>
    </I18nProvider>
  );
}
