// @vitest-environment jsdom
// The phase search reads the catalogue of a real velmora-site; the hunts live in the rig's site.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { siteUrl } from '../cloud/buildSettings';
import { startSite, type TestSite } from '../cloud/testSite';
import { AppStateProvider } from '../app/AppStateProvider';
import { useAppState } from './appState';
import { clearDate, typeDate } from './dateField.testdata';
import { PhasesPanel } from './PhasesPanel';
import { huntIds, rigDeps, settle } from './testSupport';

let site: TestSite;
beforeAll(async () => {
  site = await startSite();
  const realFetch = globalThis.fetch;
  // The app's own data client asks the build's website; send it to the test's site. The shell is
  // not there: every bridge call fails.
  vi.stubGlobal('fetch', (url: string, init?: RequestInit) =>
    url.startsWith(siteUrl)
      ? realFetch(site.url + url.slice(siteUrl.length), init)
      : Promise.resolve(new Response(JSON.stringify('no shell here'), { status: 500 })),
  );
});
afterAll(async () => {
  vi.unstubAllGlobals();
  await site?.stop();
});
afterEach(cleanup);

function Panel() {
  const { current } = useAppState();
  return current ? <PhasesPanel hunt={current} /> : null;
}

async function showPanel(phases = 0) {
  const r = await rigDeps({ session: 'user-1', settings: { currentHuntId: huntIds[0] } });
  r.site.addHunt('user-1', huntIds[0], { count: 40 });
  for (let i = 0; i < phases; i++) {
    r.site.addHunt('user-1', `b0000000-0000-4000-8000-00000000000${i}`, {
      status: 'found',
      phase_of: huntIds[0],
      form_id: 26 + i,
    });
  }
  render(
    <AppStateProvider deps={() => r.deps}>
      <Panel />
    </AppStateProvider>,
  );
  await act(settle);
  return r;
}

const press = async (name: string) => {
  fireEvent.click(screen.getByRole('button', { name }));
  await act(settle);
};

async function pick(text: string, name: RegExp) {
  fireEvent.change(screen.getByLabelText('Which Pokémon?'), { target: { value: text } });
  for (let i = 0; i < 100 && !screen.queryByRole('button', { name }); i++) {
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
  }
  await press(screen.getByRole('button', { name }).textContent!);
}

describe('PhasesPanel', () => {
  it('shows the header alone without phases, and each phase with where it was met', async () => {
    await showPanel();
    expect(document.querySelector('.phases-header')!.textContent).toBe('PhasesLog a phase');
    cleanup();
    await showPanel(2);
    expect(document.querySelector('.phases-header .ui-label')!.textContent).toBe('Phases · 2');
    expect([...document.querySelectorAll('.phases-line')].map((l) => l.textContent)).toEqual([
      '1. Form 26 · at 0',
      '2. Form 27 · at 0',
    ]);
  });

  it('keeps the pick and the details through Cancel, and logs a phase with no details as nulls', async () => {
    const r = await showPanel();
    await press('Log a phase');
    expect(
      screen.getByText("A shiny you weren't hunting? It goes in your Pokédex and this hunt keeps counting."),
    ).toBeTruthy();
    await pick('pikachu', /^Pikachu#0025$/);
    fireEvent.change(screen.getByLabelText('Nickname'), { target: { value: 'Sparky' } });
    await press('Cancel');
    await press('Log a phase');
    expect(screen.getByText('Pikachu')).toBeTruthy();
    expect((screen.getByLabelText('Nickname') as HTMLInputElement).value).toBe('Sparky');

    fireEvent.change(screen.getByLabelText('Nickname'), { target: { value: '' } });
    typeDate('01012999');
    await press('Log the phase');
    expect(screen.getByText("The date can't be in the future.")).toBeTruthy();
    expect(r.site.actions()).not.toContain('log-phase');

    clearDate();
    await press('Log the phase');
    expect(r.site.log.find((l) => l.action === 'log-phase')!.body).toEqual({ hunt_id: huntIds[0], form_id: 25 });
    expect(screen.queryByText('Pikachu')).toBeNull();
    expect(screen.getByRole('button', { name: 'Log a phase' })).toBeTruthy();
  });
});
