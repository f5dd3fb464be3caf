// The web layer's root: the application state around everything, the update strip at the top of
// the window and, below it, the one screen that MainView chooses.
import { AppStateProvider } from './AppStateProvider';
import { MainView } from './MainView';
import { UpdatePrompt } from './UpdatePrompt';

export function App() {
  return (
    <AppStateProvider>
      <div className="app-frame">
        <UpdatePrompt />
        <div className="app-screen">
          <MainView />
        </div>
      </div>
    </AppStateProvider>
  );
}
