// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  CatchDetailsForm,
  catchDetailsTexts,
  checkCatchDetails,
  emptyCatchDetails,
  type CatchDetailsDraft,
} from './CatchDetails';
import { useCountingKeys } from './countingKeys';
import { clearDate, dateField, heldDate, shownDate, typeDate } from './dateField.testdata';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__VELMORA_DATE_LOCALE__;
});

// 23:30 UTC on 10 March 2025: the latest allowed catch date is the 11th.
const now = Date.parse('2025-03-10T23:30:00Z');
const draft = (fields: Partial<CatchDetailsDraft>): CatchDetailsDraft => ({ ...emptyCatchDetails, ...fields });

describe('checkCatchDetails', () => {
  it.each([
    ['nothing given', {}, { nickname: null, ball: null, gender: null, caughtOn: null }],
    ['a nickname with spaces around it', { nickname: '  Sparky ' }, { nickname: 'Sparky' }],
    ['a nickname of spaces only', { nickname: '   ' }, { nickname: null }],
    ['20 emoji as a nickname', { nickname: '🦊'.repeat(20) }, { nickname: '🦊'.repeat(20) }],
    ['a ball and a gender', { ball: 'net', gender: 'female' }, { ball: 'net', gender: 'female' }],
    ['a ball and a gender that are not ones', { ball: 'pokeball', gender: 'other' }, { ball: null, gender: null }],
    ['tomorrow by the UTC clock', { caughtOn: '2025-03-11' }, { caughtOn: '2025-03-11' }],
    ['the first day', { caughtOn: '1996-02-27' }, { caughtOn: '1996-02-27' }],
  ])('takes %s', (_, fields, expected) => {
    expect(checkCatchDetails(draft(fields), now)).toMatchObject(expected);
  });

  it.each([
    ['21 characters of nickname', { nickname: 'a'.repeat(21) }, catchDetailsTexts.nicknameTooLong],
    ['a date two days ahead', { caughtOn: '2025-03-12' }, "The date can't be in the future."],
    ['a date before the first games', { caughtOn: '1996-02-26' }, catchDetailsTexts.tooEarly],
    ['a date that does not exist', { caughtOn: '2023-02-29' }, catchDetailsTexts.notADate],
  ])('refuses %s', (_, fields, problem) => {
    expect(checkCatchDetails(draft(fields), now)).toBe(problem);
  });
});

function Form() {
  const [value, setValue] = useState(emptyCatchDetails);
  return (
    <>
      <CatchDetailsForm draft={value} onChange={setValue} />
      <output>{JSON.stringify(value)}</output>
    </>
  );
}

describe('CatchDetailsForm', () => {
  it('offers every ball after "Not recorded", and the genders', () => {
    render(<Form />);
    const balls = screen.getByLabelText('Ball') as HTMLSelectElement;
    expect(balls.options).toHaveLength(35);
    expect([balls.options[0].text, balls.options[1].text, balls.options[34].text]).toEqual([
      'Not recorded',
      'Poké Ball',
      'Strange Ball',
    ]);
    const genders = screen.getByLabelText('Gender') as HTMLSelectElement;
    expect([...genders.options].map((o) => [o.value, o.text])).toEqual([
      ['', 'Not recorded'],
      ['male', '♂ Male'],
      ['female', '♀ Female'],
      ['genderless', 'No gender'],
    ]);
  });

  it('takes 20 characters of nickname, counting an emoji as one', () => {
    render(<Form />);
    fireEvent.change(screen.getByLabelText('Nickname'), { target: { value: '🦊'.repeat(25) } });
    expect(JSON.parse(screen.getByRole('status').textContent!).nickname).toBe('🦊'.repeat(20));
    fireEvent.change(screen.getByLabelText('Ball'), { target: { value: 'great' } });
    expect(JSON.parse(screen.getByRole('status').textContent!)).toMatchObject({
      nickname: '🦊'.repeat(20),
      ball: 'great',
    });
  });
});

describe('the date caught', () => {
  // Read past the open calendar, which hides the rest of the page from assistive technology.
  const held = () => JSON.parse(document.querySelector('output')!.textContent!).caughtOn;

  it.each([
    ['en-GB', '17/12/2026', '17122026'],
    ['en-US', '12/17/2026', '12172026'],
    ['de-DE', '17.12.2026', '17122026'],
    // Where the locale is unknown: one fixed form that no reader takes the wrong way.
    [undefined, '17 Dec 2026', '17122026'],
    ['C', '17 Dec 2026', '17122026'],
  ])('in the locale %s is written %s and typed in that order', (locale, shown, typed) => {
    window.__VELMORA_DATE_LOCALE__ = locale;
    render(<Form />);
    typeDate(typed);
    expect(shownDate()).toBe(shown);
    expect(held()).toBe('2026-12-17');
    expect(heldDate()).toBe('2026-12-17');
    clearDate();
    expect(held()).toBe('');
  });

  it("shows the parts to fill in the locale's order while empty", () => {
    window.__VELMORA_DATE_LOCALE__ = 'en-US';
    render(<Form />);
    expect(shownDate()).toBe('mm/dd/yyyy');
    cleanup();
    delete window.__VELMORA_DATE_LOCALE__;
    render(<Form />);
    expect(shownDate()).toBe('dd mmm yyyy');
  });

  it('holds no date while a part is missing, so saving asks to check it', () => {
    window.__VELMORA_DATE_LOCALE__ = 'en-GB';
    render(<Form />);
    typeDate('17122026');
    clearDate('Date caught', 2);
    expect(shownDate()).toBe('17/12/yyyy');
    expect(checkCatchDetails(draft({ caughtOn: held() }), now)).toBe(catchDetailsTexts.notADate);
    typeDate('2024', 'Date caught', 2);
    expect(held()).toBe('2024-12-17');
  });

  // Noon UTC on 10 March 2025: the latest catch date is the 11th, wherever the machine is.
  const noon = Date.parse('2025-03-10T12:00:00Z');
  const firstSegment = () => within(dateField()).getAllByRole('spinbutton')[0];
  /** Types the date, then leaves the field, as a hunter moving on to the button does. */
  function typeAndLeave(digits: string) {
    typeDate(digits);
    act(() => (document.activeElement as HTMLElement).blur());
  }

  it.each([
    ['29 February 2025', '29022025', '29/02/2025', true, catchDetailsTexts.notADate],
    ['31 April', '31042024', '31/04/2024', true, catchDetailsTexts.notADate],
    ['29 February 2024', '29022024', '29/02/2024', false, '2024-02-29'],
    ['tomorrow, by the UTC day a day ahead', '11032025', '11/03/2025', false, '2025-03-11'],
    ['two days ahead', '12032025', '12/03/2025', true, catchDetailsTexts.future],
    ['the earliest date', '27021996', '27/02/1996', false, '1996-02-27'],
    ['the day before it', '26021996', '26/02/1996', true, catchDetailsTexts.tooEarly],
  ])('typed, %s stays as typed; the field and the check agree', (_, digits, shown, invalid, checked) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(noon);
    window.__VELMORA_DATE_LOCALE__ = 'en-GB';
    render(<Form />);
    typeAndLeave(digits);
    expect(shownDate()).toBe(shown);
    expect(firstSegment().getAttribute('aria-invalid')).toBe(invalid ? 'true' : null);
    const result = checkCatchDetails(draft({ caughtOn: held() }), noon);
    expect(typeof result === 'string' ? result : result.caughtOn).toBe(checked);
    expect(heldDate()).toBe(checked === catchDetailsTexts.notADate ? '' : held());
  });

  it('offers in its calendar the days the check takes: up to the UTC day a day ahead, from 27 February 1996', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(noon);
    window.__VELMORA_DATE_LOCALE__ = 'en-GB';
    render(<Form />);
    const openCalendar = async () => {
      fireEvent.click(screen.getByRole('button', { name: /Calendar/ }));
      return screen.findByRole('grid');
    };
    const day = (calendar: HTMLElement, n: number) =>
      [...calendar.querySelectorAll('[role="gridcell"]')].find((cell) => cell.textContent === String(n))!
        .firstElementChild as HTMLElement;
    let calendar = await openCalendar();
    expect(day(calendar, 11).getAttribute('aria-disabled')).toBeNull();
    for (const later of [12, 31]) expect(day(calendar, later).getAttribute('aria-disabled')).toBe('true');
    expect(screen.getByRole('button', { name: 'Next month' }).hasAttribute('disabled')).toBe(true);
    fireEvent.click(day(calendar, 12));
    expect(held()).toBe('');
    fireEvent.click(day(calendar, 11));
    expect(held()).toBe('2025-03-11');
    // A day picked closes the calendar.
    expect(screen.queryByRole('grid')).toBeNull();
    expect(shownDate()).toBe('11/03/2025');

    clearDate();
    typeAndLeave('28021996');
    calendar = await openCalendar();
    expect(day(calendar, 27).getAttribute('aria-disabled')).toBeNull();
    expect(day(calendar, 26).getAttribute('aria-disabled')).toBe('true');
    expect(screen.getByRole('button', { name: 'Previous month' }).hasAttribute('disabled')).toBe(true);
  });

  it.each([
    ['de-DE', '2024-12-17', '17.12.2024', '2024-12-17'],
    ['de-DE', '17.12.2024', '17.12.2024', '2024-12-17'],
    ['en-US', '12/17/2024', '12/17/2024', '2024-12-17'],
    ['ja-JP', ' 2024/12/17 ', '2024/12/17', '2024-12-17'],
    [undefined, '17 Dec 2024', '17 Dec 2024', '2024-12-17'],
    [undefined, '17 december 2024', '17 Dec 2024', '2024-12-17'],
    ['de-DE', '31.04.2024', '31.4.2024', '2024-04-31'],
    ['en-GB', '2025-02-29', '29/02/2025', '2025-02-29'],
  ])('in %s, takes a pasted %s', async (locale, text, shown, holds) => {
    window.__VELMORA_DATE_LOCALE__ = locale;
    render(<Form />);
    typeDate('01012020');
    fireEvent.paste(firstSegment(), { clipboardData: { getData: () => text } });
    await act(async () => {});
    expect(shownDate()).toBe(shown);
    expect(held()).toBe(holds);
  });

  it.each(['hello', '17.12.', '2024-13-01', '32.12.2024', '17.12.24'])(
    'leaves the field as it was for a pasted %s',
    (text) => {
      window.__VELMORA_DATE_LOCALE__ = 'de-DE';
      render(<Form />);
      typeDate('17122024');
      fireEvent.paste(firstSegment(), { clipboardData: { getData: () => text } });
      expect(shownDate()).toBe('17.12.2024');
      expect(held()).toBe('2024-12-17');
    },
  );

  it.each([
    ['de-DE', 'dd.mm.yyyy', '17122024', '17 December 2024', 'MTWTFSS'],
    ['ja-JP', 'yyyy/mm/dd', '20241217', 'December 17, 2024', 'SMTWTFS'],
  ])('in %s, writes the date in its form, in English words', async (locale, empty, typed, said, weekdays) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(noon);
    window.__VELMORA_DATE_LOCALE__ = locale;
    render(<Form />);
    expect(shownDate()).toBe(empty);
    const names = within(dateField())
      .getAllByRole('spinbutton')
      .map((part) => part.getAttribute('aria-label')!.split(',')[0]);
    expect(names.sort()).toEqual(['day', 'month', 'year']);
    typeDate(typed);
    const description = () =>
      (dateField().getAttribute('aria-describedby') ?? '')
        .split(' ')
        .map((id) => document.getElementById(id)?.textContent ?? '')
        .join('');
    expect(description()).toBe(`Selected Date: ${said}`);
    // A part cleared: the field holds no date, and says none.
    clearDate('Date caught', 0);
    expect(description()).toBe('');
    fireEvent.click(screen.getByRole('button', { name: /Calendar/ }));
    const calendar = await screen.findByRole('grid');
    expect(screen.getByRole('heading').textContent).toBe('March 2025');
    expect(calendar.querySelector('thead')!.textContent).toBe(weekdays);
  });

  it('takes the keys typed in it and in its calendar, so they never count on the counting screen', async () => {
    const counted = vi.fn();
    function CountingForm() {
      useCountingKeys(counted);
      return <Form />;
    }
    window.__VELMORA_DATE_LOCALE__ = 'en-GB';
    render(<CountingForm />);
    const [day] = within(dateField()).getAllByRole('spinbutton');
    act(() => day.focus());
    for (const key of [' ', 'ArrowUp', 'ArrowDown']) fireEvent.keyDown(day, { key });
    fireEvent.click(screen.getByRole('button', { name: /Calendar/ }));
    await screen.findByRole('grid');
    const focused = document.activeElement!;
    expect(focused.closest('[role="grid"]')).not.toBeNull();
    for (const key of ['ArrowUp', 'ArrowDown', ' ']) fireEvent.keyDown(focused, { key });
    expect(counted).not.toHaveBeenCalled();
  });
});
