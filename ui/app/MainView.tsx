// Decides which one screen fills the window. There are no addresses and no history: the root keeps
// the name of the current view and hands each screen callbacks that set it. Being signed out, a
// waiting shiny alert and a find that still takes its details override the view without changing it.
import { useState } from 'react';
import { KeyringWaitScreen } from '../cloud/KeyringWaitScreen';
import { SignInScreen } from '../cloud/SignInScreen';
import { useAppState } from '../hunts/appState';
import { CounterScreen } from '../hunts/CounterScreen';
import { FoundScreen, type FoundHunt } from '../hunts/FoundScreen';
import { HuntListScreen } from '../hunts/HuntListScreen';
import { NewHuntScreen } from '../hunts/NewHuntScreen';
import { SettingsScreen } from '../hunts/SettingsScreen';
import { OverlaysScreen } from '../overlays/OverlaysScreen';
import { AutoCountingPanel } from '../watch/engine/AutoCountingPanel';
import { ShinyAlertScreen } from '../watch/shiny/ShinyAlertScreen';
import { followedWindowLabel } from '../watch/capture/watchedWindows';
import { WatchSetupScreen } from '../watch/setup/WatchSetupScreen';

export type View = 'hunts' | 'counter' | 'settings' | 'auto' | 'overlays' | 'new';

/** What the root keeps for one user: the view and the screens' hand-overs. */
interface Place {
  view: View;
  found: FoundHunt | null;
  watched: string | null;
  /** Where the watch setup goes back to. */
  watchReturn: 'counter' | 'settings';
}

const startPlace: Place = { view: 'hunts', found: null, watched: null, watchReturn: 'settings' };

/** The place of the user signed in now, and the ways screens change it. */
function usePlace(userId: string | null, hasCurrent: boolean) {
  const [place, setPlace] = useState<Place>(startPlace);
  const [switchedOnce, setSwitchedOnce] = useState(false);
  // The user the place belongs to; signing out keeps it, so the same user comes back to it.
  const [owner, setOwner] = useState<string | null>(null);

  // Adjusted while rendering, so no screen of the last user ever shows to the next one. While the
  // keyring keeps the session unknown, the user is the one last signed in here.
  if (userId !== null && userId !== owner) {
    setOwner(userId);
    if (owner !== null) setPlace(startPlace);
  }
  // The counting screen opens by itself once per run: when a current hunt first exists.
  if (hasCurrent && !switchedOnce) {
    setSwitchedOnce(true);
    setPlace((p) => ({ ...p, view: 'counter' }));
  }

  const go = (view: View) => setPlace((p) => ({ ...p, view }));
  const watch = (inputId: string, from: 'counter' | 'settings') =>
    setPlace((p) => ({ ...p, watched: inputId, watchReturn: from, view: 'auto' }));
  return { place, setPlace, go, watch };
}

export function MainView() {
  const { session, notice, current, shinyAlert, userId, keyringWaiting } = useAppState();
  const { place, setPlace, go, watch } = usePlace(userId, current !== null);

  if (session === undefined && userId === null) return keyringWaiting ? <KeyringWaitScreen /> : null;
  if (session === null) return <SignInScreen notice={notice} />;
  if (shinyAlert !== null) return <ShinyAlertScreen onShiny={() => go('counter')} />;
  if (place.found !== null) {
    return <FoundScreen shiny={place.found} onDone={() => setPlace((p) => ({ ...p, found: null, view: 'hunts' }))} />;
  }
  switch (place.view) {
    case 'counter':
      return (
        <CounterScreen
          onBack={() => go('hunts')}
          onSettings={() => go('settings')}
          onFound={(hunt) => setPlace((p) => ({ ...p, found: hunt }))}
          onAuto={(inputId) => watch(inputId, 'counter')}
          AutoCounting={AutoCountingPanel}
        />
      );
    case 'settings':
      return (
        <SettingsScreen
          onBack={() => go(current !== null ? 'counter' : 'hunts')}
          onOverlays={() => go('overlays')}
          onAuto={(inputId) => watch(inputId, 'settings')}
          windowLabelOf={followedWindowLabel}
        />
      );
    case 'auto':
      if (place.watched !== null) {
        return <WatchSetupScreen inputId={place.watched} onBack={() => go(place.watchReturn)} />;
      }
      break;
    case 'overlays':
      return <OverlaysScreen onBack={() => go('settings')} />;
    case 'new':
      return <NewHuntScreen onBack={() => go('hunts')} onStarted={() => go('counter')} />;
    case 'hunts':
      break;
  }
  return <HuntListScreen onOpen={() => go('counter')} onSettings={() => go('settings')} onNew={() => go('new')} />;
}
