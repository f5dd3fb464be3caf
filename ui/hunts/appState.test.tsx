// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AppStateProvider } from '../app/AppStateProvider';
import { useAppState } from './appState';
import { huntIds, rigDeps, settle } from './testSupport';

afterEach(cleanup);

function Probe() {
  const app = useAppState();
  const hunt = app.current;
  return (
    <button type="button" onClick={() => app.count(1)}>
      {hunt ? `${hunt.label.formName} ${app.shown(hunt).count}` : 'no hunt'}
    </button>
  );
}

describe('AppStateProvider', () => {
  it('shows nothing until the settings are read, then every change of the state', async () => {
    let open = () => {};
    const bootGate = new Promise<void>((resolve) => (open = resolve));
    const r = await rigDeps({ session: 'user-1', settings: { currentHuntId: huntIds[0] }, bootGate });
    r.site.addHunt('user-1', huntIds[0], { count: 41 });
    const { container } = render(
      <AppStateProvider deps={() => r.deps}>
        <Probe />
      </AppStateProvider>,
    );
    await act(settle);
    expect(container.textContent).toBe('');
    // The watches already run: the hunts reach the tray before any screen shows.
    expect(r.shell.lastTray()!.hunts).toEqual([{ id: huntIds[0], name: 'Form 25' }]);
    await act(async () => {
      open();
      await settle();
    });
    expect(container.textContent).toBe('Form 25 41');
    act(() => container.querySelector('button')!.click());
    // Shown once saved.
    await act(settle);
    expect(container.textContent).toBe('Form 25 42');
  });

  it('refuses to be read outside the provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow('useAppState outside AppStateProvider');
  });
});
