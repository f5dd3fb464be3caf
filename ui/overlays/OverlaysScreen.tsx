// The overlays screen: the user's stream overlays as chips, the one being edited with its live
// preview, its link, "Add to OBS" and its settings, and the OBS connection panel. Edits go to a
// working copy that only "Save" writes; the list is read when the screen opens, when the user
// changes and after every change made here. Nothing of it is kept once the screen closes.
import type { ReactNode } from 'react';
import { classNames, labelClass, linkButtonClass } from '../base/styles';
import { dragRegion, TitleBar } from '../base/TitleBar';
import { ObsConnectionPanel } from './ObsConnectionPanel';
import { overlaysTexts } from './overlayOperations';
import { OverlayChips, OverlaysMessage, SelectedOverlay } from './OverlayPanel';
import { useOverlays } from './useOverlays';

export { overlaysTexts };
export { mostOverlays } from './OverlayPanel';

export interface OverlaysScreenProps {
  onBack: () => void;
}

/** The screen's frame: its title bar with the way back, and a scrolling body. */
export function OverlaysFrame({ onBack, children }: { onBack: () => void; children?: ReactNode }) {
  return (
    <div className="overlays-screen">
      <TitleBar>
        <button type="button" className={linkButtonClass} onClick={onBack}>
          ← Back
        </button>
        <h1 className={classNames(labelClass, 'title-bar-end')} {...dragRegion}>
          {overlaysTexts.title}
        </h1>
      </TitleBar>
      <div className="overlays-body">{children}</div>
    </div>
  );
}

export function OverlaysScreen({ onBack }: OverlaysScreenProps) {
  const screen = useOverlays();
  const { overlay, settings } = screen;
  if (!screen.list.loaded) return <OverlaysFrame onBack={onBack} />;
  return (
    <OverlaysFrame onBack={onBack}>
      <OverlayChips screen={screen} />

      {overlay && settings && <SelectedOverlay screen={screen} overlay={overlay} settings={settings} />}

      <OverlaysMessage message={screen.message} />
      <ObsConnectionPanel />
    </OverlaysFrame>
  );
}
