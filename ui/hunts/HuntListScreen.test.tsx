// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { memoryDisk } from '../base/settingsFile';
import { AppStateProvider } from '../app/AppStateProvider';
import { HuntListScreen, progressWidth } from './HuntListScreen';
import { huntIds, rigDeps, settle } from './testSupport';

afterEach(cleanup);

async function showList(settings: Record<string, unknown> = {}, consoles: unknown[] = []) {
  const disk = memoryDisk();
  await disk.set('setup:user-1', consoles);
  const r = await rigDeps({ session: 'user-1', settings, disk });
  const props = { onOpen: vi.fn(), onSettings: vi.fn(), onNew: vi.fn() };
  const shown = async () => {
    render(
      <AppStateProvider deps={() => r.deps}>
        <HuntListScreen {...props} />
      </AppStateProvider>,
    );
    await act(settle);
  };
  return { r, props, shown };
}

const press = async (name: string | RegExp) => {
  fireEvent.click(screen.getByRole('button', { name }));
  await act(settle);
};

describe('HuntListScreen', () => {
  it('lists the hunts on the go with odds, the consoles that count them, progress and the shown count', async () => {
    const { r, shown } = await showList({ currentHuntId: huntIds[1] }, [
      { id: 'c1', name: 'Switch', huntId: huntIds[0], hotkey: 'Alt+Digit1' },
      { id: 'c2', name: 'Handheld', huntId: huntIds[0], hotkey: null },
      { id: 'c3', name: 'Elsewhere', huntId: huntIds[1], hotkey: null },
    ]);
    r.site.addHunt('user-1', huntIds[0], { count: 12_345, odds: 4096 }, 2);
    r.site.addHunt('user-1', huntIds[1], { count: 5, odds: 1, form_id: 26 }, 1);
    await shown();
    const rows = screen.getAllByRole('listitem');
    // The odds are joined by no-break spaces; written here as plain ones.
    expect(rows.map((row) => row.textContent!.replaceAll('\u00a0', ' '))).toEqual([
      'Form 25Red · 1 in 4,096 · Alt+1 Handheld12,345',
      'Form 26Red · 1 in 1 · Elsewhere5',
    ]);
    const [first, second] = rows.map((row) => (row.querySelector('.progress-line-fill') as HTMLElement).style.width);
    expect([first.slice(0, 5), second]).toEqual(['95.09', '100%']);
    expect(rows[1].querySelector('.hunt-row')!.classList.contains('is-current')).toBe(true);
    expect(progressWidth(-0.5)).toBe('0%');
  });

  it('opens a hunt by making it the current one', async () => {
    const { r, props, shown } = await showList();
    r.site.addHunt('user-1', huntIds[0]);
    await shown();
    await press(/^Form 25/);
    expect(props.onOpen).toHaveBeenCalledOnce();
    expect(document.querySelector('.hunt-row')!.classList.contains('is-current')).toBe(true);
  });

  it('resumes an ended hunt and opens it, or stays with the problem', async () => {
    const { r, props, shown } = await showList();
    r.site.addHunt('user-1', huntIds[0], { status: 'ended', count: 77 });
    await shown();
    expect(screen.getByText('No hunts on the go.')).toBeTruthy();
    expect(screen.getByText('Ended (1)')).toBeTruthy();
    // The name and its count sit apart, so a long name can give way while the count shows.
    expect(document.querySelector('.ended-row-name')!.textContent).toBe('Form 25 · 77');
    expect(document.querySelector('.ended-row-count')!.textContent).toBe(' · 77');

    r.site.fault('set-status', 'fail');
    await press('Resume');
    expect(screen.getByText("Couldn't change the hunt. Check your connection and try again.")).toBeTruthy();
    expect(props.onOpen).not.toHaveBeenCalled();

    r.site.fault('set-status', null);
    await press('Resume');
    expect(props.onOpen).toHaveBeenCalledOnce();
    expect(r.site.hunts[0].status).toBe('active');
    expect(screen.queryByText('Ended (1)')).toBeNull();
  });

  it('says when counts wait on this computer', async () => {
    const { r, props, shown } = await showList({ currentHuntId: huntIds[0] });
    r.site.addHunt('user-1', huntIds[0]);
    await shown();
    r.site.fault('bump-hunt', 'fail');
    await act(async () => {
      r.shell.press('Alt+Equal');
      await r.t.advance(1_500);
    });
    expect(screen.getByText('Offline · counts are kept on this computer')).toBeTruthy();
    expect(document.querySelector('.hunt-row-count')!.textContent).toBe('1');
    await press('New hunt');
    expect(props.onNew).toHaveBeenCalledOnce();
  });
});
