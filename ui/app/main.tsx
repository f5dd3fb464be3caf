import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../assets/styles.css';
import { installDragRegions, installKeyWatch, installLinkOpener } from '../shell';
import { App } from './App';

// First, so that it sees every key before the screens' own listeners.
installKeyWatch();
installDragRegions();
installLinkOpener();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
// The first frame with the app in it, for start-up measurements.
requestAnimationFrame(() => requestAnimationFrame(() => performance.mark('first-frame')));
