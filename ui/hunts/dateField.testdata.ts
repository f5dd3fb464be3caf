// Driving the "Date caught" field in the screens' tests as a hunter does: typing its parts in the
// order they are shown, or clearing them, and reading what it shows and holds.
import { act, fireEvent, screen, within } from '@testing-library/react';

/** The field's group, found by its label. */
export function dateField(label = 'Date caught'): HTMLElement {
  return screen.getByRole('group', { name: label });
}

/** The parts of the date as the field shows them, e.g. "17/12/2026". */
export function shownDate(label = 'Date caught'): string {
  return dateField(label).textContent!;
}

/** The whole date the field itself keeps, YYYY-MM-DD or empty (its form is told what it shows). */
export function heldDate(label = 'Date caught'): string {
  const field = dateField(label).closest('.catch-date')!;
  return (field.querySelector('input[type="hidden"]') as HTMLInputElement).value;
}

/** Types digits into the field from its first part on (or its `from`th): each part moves on to
 * the next when full. */
export function typeDate(digits: string, label = 'Date caught', from = 0) {
  const first = within(dateField(label)).getAllByRole('spinbutton')[from];
  act(() => first.focus());
  for (const data of digits) {
    const target = document.activeElement!;
    act(() => {
      target.dispatchEvent(
        new InputEvent('beforeinput', { data, inputType: 'insertText', bubbles: true, cancelable: true }),
      );
    });
  }
}

/** Clears every part of the field (or only its `only`th), as Backspace does. */
export function clearDate(label = 'Date caught', only?: number) {
  const parts = within(dateField(label)).getAllByRole('spinbutton');
  for (const part of only === undefined ? parts : [parts[only]]) {
    act(() => part.focus());
    for (let n = 0; n < 4; n++) fireEvent.keyDown(part, { key: 'Backspace' });
  }
}
