// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { CatchDetailsForm, catchDetailsTexts, checkCatchDetails, emptyCatchDetails, type CatchDetailsDraft } from './CatchDetails';

afterEach(cleanup);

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
    expect(JSON.parse(screen.getByRole('status').textContent!)).toMatchObject({ nickname: '🦊'.repeat(20), ball: 'great' });
  });
});
