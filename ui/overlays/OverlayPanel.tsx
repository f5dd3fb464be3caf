// The overlays screen's parts: the chips of the user's overlays, and the one selected with its live
// preview, its link, "Add to OBS", its settings, "Save" and the questions before a new link or a
// delete; then the screen's message.
import { classNames, inputClass, linkButtonClass, primaryButtonClass, secondaryButtonClass } from '../base/styles';
import { OverlayEditor } from './OverlayEditor';
import { overlaysTexts, type ScreenMessage } from './overlayOperations';
import { OverlayPreview } from './OverlayPreview';
import { overlayLink, type Overlay, type OverlaySettings } from './overlayRecords';
import type { OverlaysScreenState } from './useOverlays';

/** Most overlays a user keeps. */
export const mostOverlays = 10;

interface PanelProps {
  screen: OverlaysScreenState;
}

export function OverlayChips({ screen }: PanelProps) {
  const { overlays, selected } = screen.list;
  return (
    <div className="overlay-chips">
      {overlays.map((o) => (
        <button
          key={o.id}
          type="button"
          className={classNames('overlay-chip', o.id === selected && 'is-selected')}
          aria-pressed={o.id === selected}
          title={o.config.name}
          onClick={() => screen.pick(o.id)}
        >
          {o.config.name}
        </button>
      ))}
      {overlays.length < mostOverlays && (
        <button type="button" className={linkButtonClass} onClick={() => void screen.create()}>
          {overlays.length === 0 ? overlaysTexts.makeFirst : overlaysTexts.makeMore}
        </button>
      )}
    </div>
  );
}

interface SelectedProps extends PanelProps {
  overlay: Overlay;
  settings: OverlaySettings;
}

export function SelectedOverlay({ screen, overlay, settings }: SelectedProps) {
  const link = overlayLink(overlay.token);
  return (
    <>
      <OverlayPreview
        key={overlay.token}
        token={overlay.token}
        settings={settings}
        onSize={(size) => screen.setMeasured({ token: overlay.token, size })}
      />
      <div className="overlay-link">
        <input
          className={inputClass}
          type="text"
          readOnly
          aria-label="Link"
          value={link}
          onFocus={(e) => e.currentTarget.select()}
        />
        <button type="button" className={secondaryButtonClass} onClick={() => void screen.copyLink(link)}>
          Copy
        </button>
      </div>
      <button type="button" className={primaryButtonClass} onClick={() => void screen.placeInObs()}>
        Add to OBS
      </button>
      <OverlayEditor settings={settings} onEdit={screen.edit} onTheGo={screen.onTheGo} setup={screen.setup} />
      <div className="overlay-actions">
        <button type="button" className={secondaryButtonClass} onClick={() => void screen.save()}>
          Save
        </button>
        {screen.confirm ? <Confirm screen={screen} /> : <MoreActions screen={screen} overlay={overlay} />}
      </div>
    </>
  );
}

/** The question before a new link or a delete. */
function Confirm({ screen }: PanelProps) {
  const { confirm } = screen;
  return (
    <div className="overlay-confirm">
      <p>{confirm === 'link' ? overlaysTexts.confirmLink : overlaysTexts.confirmDelete}</p>
      <button
        type="button"
        className={classNames(linkButtonClass, 'is-danger')}
        onClick={() => void (confirm === 'link' ? screen.newLink() : screen.remove())}
      >
        Yes
      </button>
      <button type="button" className={linkButtonClass} onClick={() => screen.setConfirmation(null)}>
        No
      </button>
    </div>
  );
}

function MoreActions({ screen, overlay }: PanelProps & { overlay: Overlay }) {
  return (
    <div className="overlay-more">
      <button
        type="button"
        className={linkButtonClass}
        onClick={() => screen.setConfirmation({ kind: 'link', overlayId: overlay.id })}
      >
        New link
      </button>
      <button
        type="button"
        className={classNames(linkButtonClass, 'is-destructive')}
        onClick={() => screen.setConfirmation({ kind: 'delete', overlayId: overlay.id })}
      >
        Delete
      </button>
    </div>
  );
}

export function OverlaysMessage({ message }: { message: ScreenMessage | null }) {
  if (!message) return null;
  return (
    <p
      className={classNames('overlays-message', message.failure ? 'is-failure' : 'is-done')}
      role={message.failure ? 'alert' : 'status'}
    >
      {message.text}
    </p>
  );
}
