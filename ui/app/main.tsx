import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../assets/styles.css';
import { AppStateProvider } from '../hunts/appState';
import { installDragRegions, installLinkOpener } from '../shell';
import { ShellCheck } from './ShellCheck';

installDragRegions();
installLinkOpener();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppStateProvider>
      <ShellCheck />
    </AppStateProvider>
  </StrictMode>,
);
// The first frame with the app in it, for start-up measurements.
requestAnimationFrame(() => requestAnimationFrame(() => performance.mark('first-frame')));
