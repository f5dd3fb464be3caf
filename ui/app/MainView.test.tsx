// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { AppStateProvider } from './AppStateProvider';
import { huntIds, rigDeps, sessionFor, settle } from '../hunts/testSupport';
import { keyringWaiting } from '../cloud/authFacade';
import { keyringGraceMs } from '../hunts/appCore';
import { MainView } from './MainView';

afterEach(cleanup);

async function start(options: Parameters<typeof rigDeps>[0], hunts: string[] = []) {
  const r = await rigDeps(options);
  for (const [i, id] of hunts.entries()) r.site.addHunt('user-1', id, { form_id: 25 + i }, i);
  return r;
}

async function show(r: Awaited<ReturnType<typeof rigDeps>>) {
  render(
    <AppStateProvider deps={() => r.deps}>
      <MainView />
    </AppStateProvider>,
  );
  await act(settle);
}

const click = async (name: string | RegExp) => {
  fireEvent.click(screen.getByRole('button', { name }));
  await act(settle);
};
const onCounter = () => screen.queryByRole('button', { name: /^Count \d+\. / }) !== null;
const onList = () =>
  screen.queryByText('Hunts') !== null && screen.queryByRole('button', { name: 'New hunt' }) !== null;
const title = (text: string) => screen.queryByRole('heading', { name: text }) !== null;

describe('MainView', () => {
  it('opens the counting screen once, when the saved current hunt has loaded, and never again by itself', async () => {
    const r = await start({ session: 'user-1', settings: { currentHuntId: huntIds[0] } }, [huntIds[0]]);
    r.site.fault('list-hunts', 'hang');
    await show(r);
    expect(screen.getByText('No hunts on the go.')).toBeTruthy();

    r.site.fault('list-hunts', null);
    await act(async () => {
      r.site.releaseHanging();
      await settle();
    });
    expect(onCounter()).toBe(true);

    await click('← Hunts');
    expect(onList()).toBe(true);
    // The poll reloads the hunts and the current hunt is still there: the list stays.
    await act(() => r.t.advance(4_000));
    expect(onList()).toBe(true);
  });

  it('goes back from the settings to the counting screen with a current hunt, else to the list', async () => {
    const r = await start({ session: 'user-1' }, [huntIds[0]]);
    await show(r);
    await click('Settings');
    await click('← Back');
    expect(onList()).toBe(true);

    await click(/Form 25/);
    expect(onCounter()).toBe(true);
    await click('Settings');
    expect(title('Settings')).toBe(true);
    await click('← Back');
    expect(onCounter()).toBe(true);
  });

  it('puts a shiny alert over the found screen and shows the found screen again once answered', async () => {
    const r = await start({ session: 'user-1', settings: { currentHuntId: huntIds[0] } }, [huntIds[0]]);
    await show(r);
    await click('✦ Found it');
    await click('Found it');
    expect(screen.getByText(/Shiny Form 25\./)).toBeTruthy();

    await act(async () => {
      r.auto.alert!({ inputId: 'c1', huntId: huntIds[1], formId: null, distance: 1, at: 0 });
      await settle();
    });
    expect(screen.queryByText('This one looks different.', { exact: false })).not.toBeNull();
    await click('Not shiny, carry on');
    expect(r.auto.answers).toEqual([['c1', false]]);
    expect(screen.getByText(/Shiny Form 25\./)).toBeTruthy();

    await click('Skip');
    expect(onList()).toBe(true);
  });

  it('returns from the watch setup to the screen that opened it', async () => {
    const r = await start({ session: 'user-1', settings: { currentHuntId: huntIds[0] } }, [huntIds[0]]);
    await show(r);
    await click('Count automatically');
    expect(title('Auto · Console 1')).toBe(true);
    await click('← Back');
    expect(onCounter()).toBe(true);

    await click('Settings');
    await click(/Set up auto counting|Auto counting:/);
    expect(title('Auto · Console 1')).toBe(true);
    await click('← Back');
    expect(title('Settings')).toBe(true);
  });

  it('puts a shiny alert over the overlays screen and returns there once it is answered', async () => {
    const r = await start({ session: 'user-1' }, [huntIds[0]]);
    await show(r);
    await click('Settings');
    await click('Manage overlays');
    expect(title('Overlays')).toBe(true);

    await act(async () => {
      r.auto.alert!({ inputId: 'c1', huntId: huntIds[0], formId: null, distance: 1, at: 0 });
      await settle();
    });
    expect(title('Overlays')).toBe(false);
    await click('Not shiny, carry on');
    expect(title('Overlays')).toBe(true);
  });

  it('brings the same user back to the screen they signed out on, and a different user to the hunt list', async () => {
    const r = await start({ session: 'user-1', settings: { currentHuntId: huntIds[0] } }, [huntIds[0]]);
    await show(r);
    expect(onCounter()).toBe(true);
    await click('Settings');

    await act(async () => {
      r.announce(null);
      await settle();
    });
    expect(screen.getByRole('heading', { name: 'Sign in' })).toBeTruthy();
    await act(async () => {
      r.announce(sessionFor('user-1'));
      await settle();
    });
    expect(title('Settings')).toBe(true);

    await act(async () => {
      r.announce(null);
      await settle();
    });
    await act(async () => {
      r.announce(sessionFor('user-2'));
      await settle();
    });
    expect(screen.getByText('No hunts on the go.')).toBeTruthy();
  });

  it('says what it waits for while the keyring keeps the session, and shows the sign-in once it answers', async () => {
    const r = await start({ keychainSilent: true });
    await show(r);
    expect(document.body.textContent).toBe('');
    await act(() => r.t.advance(keyringGraceMs));
    expect(screen.getByRole('status').textContent).toBe(keyringWaiting);
    await act(async () => {
      r.announce(null);
      await settle();
    });
    expect(screen.getByRole('heading', { name: 'Sign in' })).toBeTruthy();
  });
});
