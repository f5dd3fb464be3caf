// "Date caught": a date written the way the hunter writes dates (the order and separators of their
// locale; one fixed form, "17 Dec 2026", where the locale is unknown), typed part by part or
// picked in a calendar that offers no day after today. What the field gives stays as stored:
// four-digit year, two-digit month and two-digit day joined by hyphens, or empty.
import { parseDate, type CalendarDate } from '@internationalized/date';
import { useState } from 'react';
import {
  Button,
  Calendar,
  CalendarCell,
  CalendarGrid,
  DateInput,
  DatePicker,
  DateSegment,
  Dialog,
  Group,
  Heading,
  I18nProvider,
  Label,
  Popover,
  type DateSegmentRenderProps,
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

const asDate = (text: string): CalendarDate | null => (isCalendarDate(text) ? parseDate(text) : null);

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
  return (
    <I18nProvider locale={locale ?? fixedFormLocale}>
      <DatePicker
        id={id}
        className="catch-details-field catch-date"
        value={asDate(value)}
        onChange={(date) => onChange(date ? date.toString() : '')}
        minValue={parseDate(earliest)}
        maxValue={parseDate(today)}
        onOpenChange={(open) => open && setToday(localDate(Date.now()))}
        // The screen checks the date when it is saved and says what is wrong; the field only offers.
        validationBehavior="aria"
      >
        <Label className={labelClass}>{label}</Label>
        <Group className={classNames(inputClass, 'catch-date-group')}>
          <DateInput className="catch-date-input">
            {(segment) => (
              <DateSegment segment={segment} className="catch-date-segment">
                {locale === null ? fixedFormText : undefined}
              </DateSegment>
            )}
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
