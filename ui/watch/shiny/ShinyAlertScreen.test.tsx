// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AppStateProvider } from '../../app/AppStateProvider';
import { useAppState, type AppState } from '../../hunts/appState';
import { CounterScreen } from '../../hunts/CounterScreen';
import type { Hunt } from '../../model/huntRecords';
import { settle } from '../../hunts/testSupport';
import {
  autoCountingRig,
  colours,
  consoleOf,
  encounter,
  huntA,
  huntB,
  markedEncounter,
  markerRegion,
  middleOf,
  overworld,
  regionWatch,
  type AutoCountingRig,
} from '../engine/AutoCountingRig.testdata';
import { AutoCountingPanel } from '../engine/AutoCountingPanel';
import { alertConsoleName, alertSubject, ShinyAlertScreen } from './ShinyAlertScreen';

// The kept pictures of a console take their times from Date.now, fixed when the app's modules
// load; here it follows the rig's clock, so the alert's picture is looked up on one clock.
const systemTime = vi.hoisted(() => {
  const time = { real: Date.now, now: Date.now };
  Date.now = () => time.now();
  return time;
});

let rig: AutoCountingRig | null = null;
afterEach(() => {
  cleanup();
  rig?.restore();
  rig = null;
  systemTime.now = systemTime.real;
});

/** The root's rule for these two screens: a waiting alert takes the place of the counting screen. */
function Root({ onShiny }: { onShiny: () => void }) {
  const { shinyAlert } = useAppState();
  if (shinyAlert !== null) return <ShinyAlertScreen onShiny={onShiny} />;
  return (
    <CounterScreen
      onBack={() => {}}
      onSettings={() => {}}
      onFound={() => {}}
      onAuto={() => {}}
      AutoCounting={AutoCountingPanel}
    />
  );
}

function showRoot(r: AutoCountingRig) {
  const onShiny = vi.fn();
  render(
    <AppStateProvider deps={() => r.deps}>
      <Root onShiny={onShiny} />
    </AppStateProvider>,
  );
  return onShiny;
}

const alertShows = () => screen.queryByText('This one looks different.', { exact: false }) !== null;
const countLabel = () => screen.getByRole('button', { name: /^Count \d+\. / }).getAttribute('aria-label');
const statusLine = () => document.querySelector('.auto-counting-status')?.textContent;
const click = async (name: string) => {
  fireEvent.click(screen.getByRole('button', { name }));
  await act(settle);
};
const switchAuto = async () => {
  fireEvent.click(screen.getByLabelText('Auto counting'));
  await act(settle);
};

describe('the shiny alert', () => {
  it('takes the window over for an encounter that looks different; not shiny learns the look and carries on', async () => {
    const r = (rig = await autoCountingRig({ inputs: [consoleOf(regionWatch())] }));
    systemTime.now = r.t.now;
    showRoot(r);
    await act(settle);
    await switchAuto();
    await r.tick(); // the overworld primes the watch
    for (let n = 0; n < 5; n++) await r.meet(encounter(colours.red));
    await r.refresh();
    expect(statusLine()).toBe('Switch: watching · ✦ shiny alert on');
    expect(alertShows()).toBe(false);
    const callsBefore = r.shell.calls.length;

    await r.meet(encounter(colours.blue));
    expect(alertShows()).toBe(true);
    expect(document.querySelector('.shiny-alert-label')?.textContent).toBe('✦ Shiny alert · Switch');
    expect(document.querySelector('[aria-hidden="true"]')?.textContent).toBe('✦');
    expect(screen.getByRole('heading').textContent).toBe('This one looks different.Shiny?');
    const picture = screen.getByRole('img', { name: 'The encounter' }) as HTMLImageElement;
    expect(await middleOf(picture.getAttribute('src')!)).toEqual(colours.blue);
    expect(document.querySelector('.shiny-alert-text')?.textContent).toBe(
      'Form 25 · Red. Auto counting on this console has stopped, so nothing more is counted until you answer.',
    );
    expect(document.querySelector('.shiny-alert-note')?.textContent).toBe(
      'Not shiny teaches it that this look is normal. Shiny takes you to the hunt, where you can mark it found.',
    );
    await r.wait(1000);
    expect(r.sounds.chimes).toBe(3);
    expect(r.shell.calls.slice(callsBefore).sort()).toEqual([
      'notify Velmora: This one looks different. Shiny?',
      'set_focus',
      'show',
    ]);

    // Nothing is counted while the alert waits.
    await r.meet(encounter(colours.red));
    await r.meet(encounter(colours.red));
    expect(r.site.hunts.find((h) => h.id === huntA)!.count).toBe(6);

    await click('Not shiny, carry on');
    expect(alertShows()).toBe(false);
    expect(countLabel()).toBe('Count 1. 6 so far.');
    await r.tick(); // the watch primes again
    await r.meet(encounter(colours.blue));
    await r.meet(encounter(colours.red));
    expect(alertShows()).toBe(false);
    expect(countLabel()).toBe('Count 1. 8 so far.');
  });

  it('for a tally: shiny makes its hunt current, offers a phase, stops the chimes and the console until switched off and on', async () => {
    const watch = regionWatch();
    const r = (rig = await autoCountingRig({
      inputs: [consoleOf({ ...watch, regions: [...watch.regions, markerRegion(21)] })],
      hunts: [{ id: huntA }, { id: huntB }],
      tallies: [{ huntId: huntA, formId: 21 }],
      settings: { currentHuntId: huntB },
    }));
    const onShiny = showRoot(r);
    await act(settle);
    r.shell.emit('tray-action', 'auto');
    await r.tick();
    for (let n = 0; n < 5; n++) await r.meet(markedEncounter(colours.red));
    // What reached the site, once the count queue has delivered it.
    const tally = () => r.site.tallies[0].count;
    const huntCount = () => r.site.hunts.find((h) => h.id === huntA)!.count;
    await r.wait(1200);
    expect([tally(), huntCount()]).toEqual([5, 0]);

    // The different encounter, answered as soon as it shows.
    const chimesBefore = r.sounds.chimes;
    r.show(markedEncounter(colours.green));
    await r.tick();
    await r.wait(1000);
    await r.tick();
    r.show(overworld);
    await r.wait(1100);
    await r.tick();
    await r.wait(100);
    expect(alertShows()).toBe(true);
    expect(document.querySelector('.shiny-alert-text')?.textContent).toBe(
      'Form 21, met while hunting Form 25. Auto counting on this console has stopped, so nothing more is counted until you answer.',
    );
    expect(document.querySelector('.shiny-alert-note')?.textContent).toMatch(/where you can log it as a phase\.$/);
    await click("It's shiny!");
    expect(onShiny).toHaveBeenCalledOnce();
    expect(alertShows()).toBe(false);
    expect(((await r.disk.get('settings')) as { currentHuntId: string }).currentHuntId).toBe(huntA);
    expect(document.querySelector('.counter-form')?.textContent).toBe('Form 25');
    await r.wait(3000);
    expect(r.sounds.chimes - chimesBefore).toBe(1);

    await r.refresh();
    expect(statusLine()).toBe(
      'Switch: not counting · ✦ stopped after a shiny: switch auto counting off and on to watch again',
    );
    await r.meet(markedEncounter(colours.red));
    await r.wait(1200);
    expect(tally()).toBe(6);

    await switchAuto();
    await switchAuto();
    await r.tick();
    await r.meet(markedEncounter(colours.red));
    await r.wait(1200);
    expect(tally()).toBe(7);
  });
});

describe('what the alert says', () => {
  const hunt = { id: huntA, label: { formName: 'Pidgey', gameName: 'FireRed' } } as Hunt;
  const app = (hunts: Hunt[], tallied: number[]): Pick<AppState, 'hunts' | 'inputs' | 'shownTallies'> => ({
    hunts,
    inputs: [consoleOf(null)],
    shownTallies: (huntId) =>
      huntId === huntA
        ? tallied.map((formId) => ({ formId, formName: `Form ${formId}`, pokemonId: formId, count: 1 }))
        : [],
  });
  const alert = (formId: number | null, inputId = 'c1') => ({ inputId, huntId: huntA, formId, picture: null });

  it.each([
    ['the hunt', alert(null), app([hunt], [19]), 'Pidgey · FireRed. '],
    ['a tallied form', alert(19), app([hunt], [19]), 'Form 19, met while hunting Pidgey. '],
    [
      'a tallied form of a hunt no longer on the go',
      alert(19),
      app([], [19]),
      'Form 19, met while hunting your hunt. ',
    ],
    ['a form the hunt does not tally', alert(21), app([hunt], [19]), 'Pidgey · FireRed. '],
    ['a hunt no longer on the go', alert(null), app([], []), ''],
  ])('for %s', (_, given, view, subject) => {
    expect(alertSubject(given, view)).toBe(subject);
  });

  it('names the console only while it exists', () => {
    expect(alertConsoleName(alert(null), app([], []))).toBe('Switch');
    expect(alertConsoleName(alert(null, 'gone0001'), app([], []))).toBeNull();
  });
});
