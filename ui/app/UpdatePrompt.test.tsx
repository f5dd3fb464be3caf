// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppStateProvider } from './AppStateProvider';
import { rigDeps, settle } from '../hunts/testSupport';
import { createClock } from '../base/sharedClock';
import { updateCheckInterval } from '../base/update';
import { UpdatePrompt } from './UpdatePrompt';

// The shell behind the bridge: the updater's answers and every command the page sent.
let bridge: { offer: unknown; checkFails: boolean; installFails: boolean; calls: string[] };

const answer = (value: unknown, status = 200) => new Response(JSON.stringify(value), { status });

beforeEach(() => {
  bridge = { offer: null, checkFails: false, installFails: false, calls: [] };
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    const cmd = decodeURIComponent(url.replace('ipc://localhost/', ''));
    bridge.calls.push(`${cmd} ${String(init.body)}`);
    if (cmd === 'plugin:updater|check')
      return bridge.checkFails ? answer('Velmora could not check for updates.', 500) : answer(bridge.offer);
    if (cmd === 'plugin:updater|download_and_install') {
      return bridge.installFails ? answer('The update was signed with another key.', 500) : answer(null);
    }
    // A restart replaces the page: its answer never comes.
    if (cmd === 'plugin:process|restart') return new Promise<Response>(() => {});
    return answer(`command ${cmd} not found`, 404);
  });
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const offer = (version: string) => ({ rid: 7, currentVersion: '0.3.1', version, notes: '<b>notes</b>', date: '' });

/** The strip over a clock whose time the test moves. */
async function showStrip() {
  const r = await rigDeps({ session: 'user-1' });
  let now = 0;
  let tick = () => {};
  const clock = createClock({
    now: () => now,
    subscribe: (onTick) => void (tick = onTick),
    startTimer: () => () => {},
  });
  render(
    <AppStateProvider deps={() => r.deps}>
      <UpdatePrompt clock={clock} />
    </AppStateProvider>,
  );
  await act(settle);
  const at = async (ms: number) => {
    await act(async () => {
      now = ms;
      tick();
      await settle();
    });
  };
  return { at };
}

const checks = () => bridge.calls.filter((c) => c.startsWith('plugin:updater|check')).length;
const strip = () => screen.queryByRole('status')?.textContent ?? null;

describe('UpdatePrompt', () => {
  it('asks 10 s after it shows and every 6 hours, and shows nothing while no update is offered', async () => {
    const { at } = await showStrip();
    await at(9_999);
    expect(checks()).toBe(0);
    await at(10_000);
    expect(checks()).toBe(1);
    await at(updateCheckInterval);
    await at(2 * updateCheckInterval);
    expect(checks()).toBe(3);
    expect(strip()).toBeNull();
  });

  it('offers an update found after a failed check, hides it with Later and offers it again at the next check', async () => {
    const { at } = await showStrip();
    bridge.checkFails = true;
    await at(10_000);
    expect(strip()).toBeNull();

    bridge.checkFails = false;
    bridge.offer = offer('0.3.2');
    await at(updateCheckInterval);
    expect(strip()).toBe('Velmora 0.3.2 is ready. Install and restart?InstallLater');

    fireEvent.click(screen.getByRole('button', { name: 'Later' }));
    expect(strip()).toBeNull();
    // A check that finds nothing keeps the update dismissed; the next one that finds it shows it.
    bridge.offer = null;
    await at(2 * updateCheckInterval);
    expect(strip()).toBeNull();
    bridge.offer = offer('0.3.3');
    await at(3 * updateCheckInterval);
    expect(strip()).toMatch(/^Velmora 0\.3\.3 is ready/);
  });

  it('installs the update it shows and restarts into it', async () => {
    const { at } = await showStrip();
    bridge.offer = offer('0.3.2');
    await at(10_000);
    fireEvent.click(screen.getByRole('button', { name: 'Install' }));
    await act(settle);
    expect(strip()).toBe('Installing…');
    expect(bridge.calls.slice(-2)).toEqual([
      'plugin:updater|download_and_install {"rid":7}',
      'plugin:process|restart {}',
    ]);
  });

  it('shows the failure without buttons until the app restarts, whatever later checks find', async () => {
    const { at } = await showStrip();
    bridge.offer = offer('0.3.2');
    bridge.installFails = true;
    await at(10_000);
    fireEvent.click(screen.getByRole('button', { name: 'Install' }));
    await act(settle);
    expect(strip()).toBe("The update didn't install. Try again later.");
    expect(bridge.calls.some((c) => c.startsWith('plugin:process|restart'))).toBe(false);

    await at(updateCheckInterval);
    expect(strip()).toBe("The update didn't install. Try again later.");
    expect(screen.queryByRole('button')).toBeNull();
  });
});
