// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AppStateProvider } from '../app/AppStateProvider';
import { useAppState } from './appState';
import { HuntEditor } from './HuntEditor';
import { huntIds, rigDeps, settle, type SiteHunt } from './testSupport';

afterEach(cleanup);

function Editing({ onGone }: { onGone: () => void }) {
  const { current } = useAppState();
  return current ? <HuntEditor hunt={current} onGone={onGone} /> : <p>no hunt</p>;
}

async function showEditor(fields: Partial<SiteHunt> = {}) {
  const r = await rigDeps({ session: 'user-1', settings: { currentHuntId: huntIds[0] } });
  r.site.addHunt('user-1', huntIds[0], fields);
  const onGone = vi.fn();
  render(
    <AppStateProvider deps={() => r.deps}>
      <Editing onGone={onGone} />
    </AppStateProvider>,
  );
  await act(settle);
  return { r, onGone, row: () => r.site.hunts.find((h) => h.id === huntIds[0]) };
}

const press = async (name: string) => {
  fireEvent.click(screen.getByRole('button', { name }));
  await act(settle);
};
const odds = () => screen.getByLabelText('Odds') as HTMLInputElement;
const problem = () => document.querySelector('.screen-problem')?.textContent ?? null;

describe('HuntEditor', () => {
  it.each([
    [4096 / 3, '1365.33'],
    [4096, '4096'],
    [8192.5, '8192.5'],
  ])('opens odds of %s as %s', async (stored, shown) => {
    await showEditor({ odds: stored });
    await press('Edit');
    expect(odds().value).toBe(shown);
  });

  it('saves the method and note trimmed, and keeps the exact odds when they were not touched', async () => {
    const { row } = await showEditor({ odds: 4096 / 3, method_name: 'Masuda' });
    await press('Edit');
    fireEvent.change(screen.getByLabelText('Method'), { target: { value: '  Masuda method  ' } });
    fireEvent.change(screen.getByLabelText('Note'), { target: { value: ' shiny charm on ' } });
    await press('Save');
    expect(row()).toMatchObject({ method_name: 'Masuda method', note: 'shiny charm on', odds: 4096 / 3 });
    expect(screen.getByRole('button', { name: 'Edit' })).toBeTruthy();
    expect(screen.getByText('shiny charm on')).toBeTruthy();
  });

  it.each(['0', '100001', '0.5'])('leaves odds of %s to the form validation', async (typed) => {
    const { r } = await showEditor();
    await press('Edit');
    fireEvent.change(odds(), { target: { value: typed } });
    await press('Save');
    expect(odds().validity.valid).toBe(false);
    expect(r.site.actions()).not.toContain('edit-hunt');
  });

  it('sends an empty odds field as 0 and shows why it is refused, keeping the texts', async () => {
    const { r } = await showEditor();
    await press('Edit');
    fireEvent.change(odds(), { target: { value: '2.5' } });
    expect(odds().validity.valid).toBe(true);
    fireEvent.change(odds(), { target: { value: '' } });
    await press('Save');
    expect(problem()).toBe('Enter odds as "1 in" a number.');
    expect(odds().value).toBe('');
    expect(r.site.actions()).not.toContain('edit-hunt');
  });

  it('ends the hunt after asking, and calls back once it is gone', async () => {
    const { onGone, row } = await showEditor();
    await press('End hunt');
    expect(screen.getByText('End this hunt without a shiny? You can resume it later.')).toBeTruthy();
    await press('End hunt');
    expect(row()!.status).toBe('ended');
    expect(onGone).toHaveBeenCalledOnce();
  });

  it('deletes the hunt after asking, and stays with the message when it cannot', async () => {
    const { r, onGone, row } = await showEditor();
    await press('Delete');
    expect(screen.getByText("Delete this hunt and its count? This can't be undone.")).toBeTruthy();
    r.site.fault('delete-hunt', 'fail');
    await press('Delete');
    expect(problem()).toBe("Couldn't delete the hunt. Check your connection and try again.");
    expect(onGone).not.toHaveBeenCalled();

    r.site.fault('delete-hunt', null);
    await press('Delete');
    expect(row()).toBeUndefined();
    expect(onGone).toHaveBeenCalledOnce();
  });
});
