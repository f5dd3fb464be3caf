// @vitest-environment jsdom
// The sign-in screen against a real velmora-site; only the keychain behind the bridge is a fake.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { AppStateProvider } from '../app/AppStateProvider';
import { useAppState } from '../hunts/appState';
import { rigDeps, settle } from '../hunts/testSupport';
import { createAuthFacade } from './authFacade';
import { createDesktopSessionStore, signInTexts } from './sessionStore';
import { SignInScreen } from './SignInScreen';
import { startSite, type TestSite } from './testSite';
import { fakeKeychain } from './testSupport';

let site: TestSite;
beforeAll(async () => {
  site = await startSite();
});
afterAll(async () => {
  await site?.stop();
});
afterEach(async () => {
  cleanup();
  await site.fault('none');
});

function Waiting() {
  return <output>{useAppState().waitingForBrowser ? 'waiting' : 'not waiting'}</output>;
}

async function showScreen(notice: string | null = null) {
  const r = await rigDeps({ session: null });
  const keychain = fakeKeychain();
  const auth = createAuthFacade(
    createDesktopSessionStore({ siteUrl: site.url, storage: keychain.storage }),
    () => () => {},
  );
  render(
    <AppStateProvider deps={() => r.deps}>
      <SignInScreen notice={notice} auth={auth} />
      <Waiting />
    </AppStateProvider>,
  );
  await act(settle);
  return { r, keychain };
}

const button = (name: string) => screen.getByRole('button', { name });
const field = (name: string) => screen.getByRole('textbox', { name }) as HTMLInputElement;
const message = () => screen.queryByRole('alert')?.textContent ?? null;

async function press(name: string) {
  fireEvent.click(button(name));
  await act(settle);
}

async function submit(fieldName: string, text: string) {
  fireEvent.change(field(fieldName), { target: { value: text } });
  fireEvent.submit(field(fieldName).form!);
  // The site answers over the network: wait until the screen is no longer busy.
  for (let i = 0; i < 100 && screen.queryByRole('button', { name: /…$/ }); i++) {
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
  }
  await act(settle);
}

describe('SignInScreen', () => {
  it('starts with the browser sign-in on the website and ends the wait when the user takes the e-mail code', async () => {
    await showScreen();
    expect(screen.getByText(/^Signed in on 127\.0\.0\.1 already\? It takes one click\./)).toBeTruthy();
    await press('Sign in with your browser');
    expect(screen.getByText('waiting')).toBeTruthy();
    expect(screen.getByText(/Finish in your browser: click/).textContent).toBe(
      'Finish in your browser: click Connect on the page that opened. It comes back here by itself.',
    );
    await press('Use an email code instead');
    expect(screen.getByText('not waiting')).toBeTruthy();
    expect(screen.getByText("We'll email you a code. New here? The same email makes your account.")).toBeTruthy();
  });

  it('sends the code to the address in lower case and keeps what was typed through a refused code', async () => {
    await showScreen();
    await press('Use an email code instead');
    await submit('Email address', '  Ash.Ketchum@Example.COM ');
    expect(screen.getByText('ash.ketchum@example.com')).toBeTruthy();
    expect(await site.outbox('ash.ketchum@example.com')).toHaveLength(1);

    await submit('Code from the email', '0000000');
    expect(message()).toBe(signInTexts.enterCode);
    expect(field('Code from the email').value).toBe('0000000');
    const { code } = (await site.outbox('ash.ketchum@example.com'))[0];
    await submit('Code from the email', code === '000000' ? '111111' : '000000');
    expect(message()).toBe(signInTexts.codeFailed);

    await press('Use a different email');
    expect(message()).toBeNull();
    expect(field('Email address').value).toBe('Ash.Ketchum@Example.COM');
  });

  it.each([
    ['an address of 255 characters', `${'a'.repeat(243)}@example.com`],
    ['an address without a full stop after the @', 'misty@example'],
  ])('refuses %s without asking the website', async (_, address) => {
    await showScreen();
    await press('Use an email code instead');
    await site.clearRequests();
    await submit('Email address', address);
    expect(message()).toBe('Check the email address.');
    expect(await site.requests()).toEqual([]);
  });

  it('takes no second submit while busy, keeps the other buttons and forgets an answer for a step it left', async () => {
    await showScreen();
    await press('Use an email code instead');
    await site.fault('hang', ['sign-in/email']);
    fireEvent.change(field('Email address'), { target: { value: 'brock@example.com' } });
    fireEvent.submit(field('Email address').form!);
    await act(settle);
    expect((button('Sending…') as HTMLButtonElement).disabled).toBe(true);

    await press('Sign in with your browser instead');
    await site.fault('none');
    await act(() => new Promise((resolve) => setTimeout(resolve, 300)));
    await press('Use an email code instead');
    // The code went out, but the user had left the step: the screen still asks for the address.
    expect(field('Email address')).toBeTruthy();
    expect((button('Email me a code') as HTMLButtonElement).disabled).toBe(false);
  });

  it.each(['sending', 'checking'] as const)(
    'a keychain that fails while %s the code clears the busy state and shows its text',
    async (step) => {
      const { keychain } = await showScreen();
      await press('Use an email code instead');
      const locked = "The keyring didn't answer in time. If it asks for its password, unlock it, then try again.";
      if (step === 'checking') {
        await submit('Email address', 'erika@example.com');
        expect(screen.getByText('erika@example.com')).toBeTruthy();
      }
      keychain.fail(locked);
      if (step === 'sending') await submit('Email address', 'erika@example.com');
      else await submit('Code from the email', '123456');
      expect(message()).toBe(locked);
      const again = button(step === 'sending' ? 'Email me a code' : 'Sign in') as HTMLButtonElement;
      expect(again.disabled).toBe(false);
      keychain.fail(null);
    },
  );

  it("shows the app's notice while it has no problem of its own, and its own problem first", async () => {
    await showScreen("That sign-in link didn't work. Ask for a new one.");
    expect(message()).toBe("That sign-in link didn't work. Ask for a new one.");
    await press('Use an email code instead');
    await submit('Email address', 'nope');
    expect(message()).toBe('Check the email address.');
  });
});
