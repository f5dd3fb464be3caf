// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AppStateProvider } from '../app/AppStateProvider';
import { FoundScreen } from './FoundScreen';
import { localDate } from './huntRecords';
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
    expect((screen.getByLabelText('Date caught') as HTMLInputElement).value).toBe(localDate(Date.now()));
    fireEvent.change(screen.getByLabelText('Nickname'), { target: { value: ' Sparky ' } });
    fireEvent.change(screen.getByLabelText('Ball'), { target: { value: 'net' } });
    fireEvent.change(screen.getByLabelText('Date caught'), { target: { value: '2024-02-29' } });
    await press('Save details');
    expect(row()).toMatchObject({ nickname: 'Sparky', ball: 'net', gender: null, caught_on: '2024-02-29' });
    expect(onDone).toHaveBeenCalledOnce();
  });

  it('refuses a date in the future without sending, and shows a failed save', async () => {
    const { r, onDone } = await showFound();
    fireEvent.change(screen.getByLabelText('Date caught'), {
      target: { value: localDate(Date.now() + 3 * 86_400_000) },
    });
    await press('Save details');
    expect(screen.getByText("The date can't be in the future.")).toBeTruthy();
    expect(r.site.actions()).not.toContain('save-details');

    fireEvent.change(screen.getByLabelText('Date caught'), { target: { value: '' } });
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
