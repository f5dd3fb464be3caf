// The "Date caught" field's own rules, apart from the field so they can be tested alone: in which
// language its words are, what it holds for the parts shown, and what a pasted text names.
/** The locale of the form where the hunter's is unknown: day, month by its short name, year. */
export const fixedFormLocale = 'en-GB';
export const shortMonths = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const longMonths = [
  'january',
  'february',
  'march',
  'april',
  'may',
  'june',
  'july',
  'august',
  'september',
  'october',
  'november',
  'december',
];

/**
 * The locale of the field's words (the names of its parts, the calendar's months and days, what a
 * screen reader hears): English, as the rest of the app, with the region of the hunter's dates so
 * that the calendar's weeks start on the day they expect.
 */
export function dateWordsLocale(dateLocale: string | null): string {
  if (dateLocale === null) return fixedFormLocale;
  try {
    const region = new Intl.Locale(dateLocale).maximize().region;
    const words = region ? `en-${region}` : 'en';
    return Intl.DateTimeFormat.supportedLocalesOf([words])[0] ?? 'en';
  } catch {
    return fixedFormLocale;
  }
}

export type DatePartType = 'day' | 'month' | 'year';

/** One part of the date as the field shows it. */
export interface ShownPart {
  type: string;
  text: string;
  value?: number | null;
  isPlaceholder: boolean;
  isEditable: boolean;
}

export interface DateParts {
  year: number;
  month: number;
  day: number;
}

const two = (n: number) => String(n).padStart(2, '0');

/** The parts as a date text, YYYY-MM-DD (which may name no day that exists). */
export const partsText = ({ year, month, day }: DateParts) =>
  `${String(year).padStart(4, '0')}-${two(month)}-${two(day)}`;

/** The day, month and year shown, when all of them are filled in. */
export function shownParts(parts: readonly ShownPart[]): DateParts | null {
  const of = (type: DatePartType) => parts.find((p) => p.type === type && !p.isPlaceholder)?.value ?? null;
  const [year, month, day] = [of('year'), of('month'), of('day')];
  return year === null || month === null || day === null ? null : { year, month, day };
}

/**
 * What the field holds for the parts it shows: YYYY-MM-DD when all are filled in (no calendar date
 * when the day does not exist, as 2025-02-29), empty when none is, and the parts as shown while
 * some are missing (no date either). Saving asks to check what is no date. What is held is always
 * what is shown: never a day put in its place.
 */
export function heldText(parts: readonly ShownPart[]): string {
  const editable = parts.filter((p) => p.isEditable);
  if (editable.every((p) => p.isPlaceholder)) return '';
  const whole = shownParts(parts);
  return whole ? partsText(whole) : parts.map((p) => p.text).join('');
}

function monthNumber(word: string): number | null {
  const lower = word.toLowerCase();
  const index = longMonths.findIndex((name) => lower.length >= 3 && name.startsWith(lower));
  return index < 0 ? null : index + 1;
}

/**
 * The date a pasted text names, in the parts' order: four-digit year first as in 2026-12-17, else
 * the field's own order (17.12.2026 where days come first); a month may be written as its English
 * name (17 Dec 2026). A text that names no day, month and year, or a part out of its range, names
 * nothing. The day is not checked against its month: 31 April is shown as pasted, and refused.
 */
export function pastedDate(text: string, order: readonly DatePartType[]): DateParts | null {
  const tokens = text.trim().match(/\d+|\p{L}+/gu);
  if (!tokens || tokens.length !== 3 || /[^\s\p{L}\d./,\-–]/u.test(text.trim())) return null;
  const byOrder = tokens[0].length === 4 && /^\d+$/.test(tokens[0]) ? (['year', 'month', 'day'] as const) : order;
  const parts: Partial<DateParts> = {};
  for (const [i, type] of byOrder.entries()) {
    const token = tokens[i];
    const value = /^\d+$/.test(token) ? Number(token) : type === 'month' ? monthNumber(token) : null;
    if (value === null) return null;
    if (type === 'year' && token.length !== 4) return null;
    parts[type] = value;
  }
  const { year, month, day } = parts as DateParts;
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 ? { year, month, day } : null;
}
