// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  CatchDetailsForm,
  catchDetailsTexts,
  checkCatchDetails,
  emptyCatchDetails,
  turnedCalendarPage,
  type CatchDetailsDraft,
} from './CatchDetails';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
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
  it('offers every ball after "Not recorded", the genders, and the earliest date', () => {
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
    expect((screen.getByLabelText('Date caught') as HTMLInputElement).min).toBe('1996-02-27');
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

  it("closes the date field's calendar when a day is picked, keeping the focus, but not when its page turns", () => {
    // Noon on 5 March 2025: an empty field's calendar opens on that day.
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(Date.parse('2025-03-05T12:00:00Z'));
    render(<Form />);
    const field = screen.getByLabelText('Date caught') as HTMLInputElement;
    let blurs = 0;
    field.addEventListener('blur', () => blurs++);
    field.focus();
    // The calendar's choices: the value changes, then the change event comes while the field has the focus.
    const choose = (value: string) => {
      fireEvent.input(field, { target: { value } });
      fireEvent.change(field, { target: { value } });
    };
    choose('2025-02-05');
    expect(blurs).toBe(0);
    choose('2025-02-10');
    expect(blurs).toBe(1);
    expect(document.activeElement).toBe(field);
    expect(JSON.parse(screen.getByRole('status').textContent!).caughtOn).toBe('2025-02-10');
    choose('2025-01-10');
    choose('2024-01-10');
    expect(blurs).toBe(1);
    choose('2024-01-03');
    expect(blurs).toBe(2);
    // The change that comes from leaving the field after typing takes nothing back.
    field.blur();
    fireEvent.change(field, { target: { value: '2024-01-04' } });
    expect(blurs).toBe(3);
    expect(document.activeElement).not.toBe(field);
  });
});

describe('turnedCalendarPage', () => {
  it.each([
    ['2025-03-10', '2025-02-10', true],
    ['2025-03-10', '2024-03-10', true],
    ['2025-03-10', '2025-03-11', false],
    ['2025-03-31', '2025-02-28', false],
    ['2025-03-10', '2025-03-10', false],
    ['', '2025-03-10', false],
  ])('from %s to %s: %s', (before, after, turned) => {
    expect(turnedCalendarPage(before, after)).toBe(turned);
  });
});
