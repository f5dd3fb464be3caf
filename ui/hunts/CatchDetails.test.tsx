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

  it("offers today as the calendar's last day, and no later one", async () => {
    // Late on 10 March 2025, local time.
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2025, 2, 10, 23, 30));
    window.__VELMORA_DATE_LOCALE__ = 'en-GB';
    render(<Form />);
    fireEvent.click(screen.getByRole('button', { name: /Calendar/ }));
    const calendar = await screen.findByRole('grid');
    const day = (n: number) =>
      [...calendar.querySelectorAll('[role="gridcell"]')].find((cell) => cell.textContent === String(n))!
        .firstElementChild as HTMLElement;
    expect(day(10).getAttribute('aria-disabled')).toBeNull();
    for (const later of [11, 12, 31]) expect(day(later).getAttribute('aria-disabled')).toBe('true');
    expect(screen.getByRole('button', { name: 'Next month' }).hasAttribute('disabled')).toBe(true);
    fireEvent.click(day(11));
    expect(held()).toBe('');
    fireEvent.click(day(10));
    expect(held()).toBe('2025-03-10');
    // A day picked closes the calendar.
    expect(screen.queryByRole('grid')).toBeNull();
    expect(shownDate()).toBe('10/03/2025');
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
