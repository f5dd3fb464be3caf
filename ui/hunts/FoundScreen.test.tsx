// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AppStateProvider } from '../app/AppStateProvider';
import { clearDate, heldDate, typeDate } from './dateField.testdata';
import { FoundScreen } from './FoundScreen';
import { localDate } from '../model/huntRecords';
import { huntIds, rigDeps, settle } from './testSupport';

afterEach(cleanup);

async function showFound() {
  const r = await rigDeps({ session: 'user-1' });
  r.site.addHunt('user-1', huntIds[0], { status: 'found', caught_on: '2025-01-01' });
  const onDone = vi.fn();
  render(
    <AppStateProvider deps={() => r.deps}>
      <FoundScreen shiny={{ id: huntIds[0], name: 'Pikachu', pokemonId: 25 }} onDone={onDone} />
    </AppStateProvider>,
  );
  await act(settle);
  return { r, onDone, row: () => r.site.hunts[0] };
}

const press = async (name: string) => {
  fireEvent.click(screen.getByRole('button', { name }));
  await act(settle);
};

describe('FoundScreen', () => {
  it("names the find, starts the date at today's local date and saves the details", async () => {
    const { onDone, row } = await showFound();
    expect(document.querySelector('.found-sentence')!.textContent).toBe("✦ Shiny Pikachu. It's in your Pokédex.");
    expect(heldDate()).toBe(localDate(Date.now()));
    fireEvent.change(screen.getByLabelText('Nickname'), { target: { value: ' Sparky ' } });
    fireEvent.change(screen.getByLabelText('Ball'), { target: { value: 'net' } });
    // Typed in the fixed form's order (no locale is known here): day, month, year.
    typeDate('29022024');
    await press('Save details');
    expect(row()).toMatchObject({ nickname: 'Sparky', ball: 'net', gender: null, caught_on: '2024-02-29' });
    expect(onDone).toHaveBeenCalledOnce();
  });

  it('refuses a date in the future or one that does not exist without sending, saying so aloud', async () => {
    const { r, onDone } = await showFound();
    const [year, month, day] = localDate(Date.now() + 3 * 86_400_000).split('-');
    typeDate(day + month + year);
    await press('Save details');
    expect(screen.getByRole('alert').textContent).toBe("The date can't be in the future.");
    typeDate('29022025');
    await press('Save details');
    expect(screen.getByRole('alert').textContent).toBe('Check the date caught.');
    expect(r.site.actions()).not.toContain('save-details');

    clearDate();
    r.site.fault('save-details', 'fail');
    await press('Save details');
    expect(screen.getByText("Couldn't save the details. Check your connection and try again.")).toBeTruthy();
    expect(onDone).not.toHaveBeenCalled();
  });

  it('saves nothing when skipped', async () => {
    const { r, onDone } = await showFound();
    await press('Skip');
    expect(onDone).toHaveBeenCalledOnce();
    expect(r.site.actions()).not.toContain('save-details');
  });
});
