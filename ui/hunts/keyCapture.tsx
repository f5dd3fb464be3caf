// Capturing a hotkey from a key press. One capture runs at a time on a screen: starting one ends
// any other. While it runs the app's global hotkeys are taken away, so the old key does not count,
// and every key press in the window goes to the capture and nowhere else.
import { createContext, Fragment, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { classNames } from '../base/styles';
import { superHeld } from '../shell/keyState';
import { useAppState } from './appState';
import { hotkeyLabel, type KeyPress } from '../model/hotkeys';

/** Who is capturing ("hotkey:up", "console:2", ...) and the way to change it. */
export interface CaptureSlot {
  owner: string | null;
  setOwner: (owner: string | null) => void;
}

const CaptureContext = createContext<CaptureSlot | null>(null);

function useOwnSlot(): CaptureSlot {
  const [owner, setOwner] = useState<string | null>(null);
  const { pauseHotkeys } = useAppState();
  const pause = useRef(pauseHotkeys);
  pause.current = pauseHotkeys;
  const capturing = owner !== null;
  useEffect(() => {
    if (!capturing) return;
    pause.current(true);
    // Registered again when capturing stops or the screen closes.
    return () => pause.current(false);
  }, [capturing]);
  return { owner, setOwner };
}

/** One capture slot shared by everything inside it. */
export function KeyCaptureProvider({ children }: { children?: ReactNode }) {
  const slot = useOwnSlot();
  return <CaptureContext.Provider value={slot}>{children}</CaptureContext.Provider>;
}

/** The capture slot of the screen, or one of this component's own outside a provider. */
export function useCaptureSlot(): CaptureSlot {
  const shared = useContext(CaptureContext);
  const own = useOwnSlot();
  return shared ?? own;
}

/**
 * While `active`, takes every key press in the window before anything else sees it and hands the
 * key-down to `onKey`, with Super counted as held whenever the window saw it go down. The release
 * of a key pressed during the capture is swallowed too, even after the capture ended, so Space or
 * Enter never also presses the focused button.
 */
export function useCaptureKeys(active: boolean, onKey: (press: KeyPress) => void): void {
  const handler = useRef(onKey);
  handler.current = onKey;
  const held = useRef(new Set<string>());

  useEffect(() => {
    if (!active) return;
    const take = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.type !== 'keydown') return;
      held.current.add(event.code);
      const { code, ctrlKey, altKey, shiftKey } = event;
      handler.current({ code, ctrlKey, altKey, shiftKey, metaKey: superHeld(event) });
    };
    window.addEventListener('keydown', take, true);
    window.addEventListener('keypress', take, true);
    return () => {
      window.removeEventListener('keydown', take, true);
      window.removeEventListener('keypress', take, true);
    };
  }, [active]);

  useEffect(() => {
    const release = (event: KeyboardEvent) => {
      if (!held.current.delete(event.code)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    window.addEventListener('keyup', release, true);
    return () => window.removeEventListener('keyup', release, true);
  }, []);
}

export interface KeyButtonProps {
  /** The hotkey shown, or null for none. */
  accelerator: string | null;
  /** What the button reads without a hotkey ("Not set", "No key"). */
  none: string;
  capturing: boolean;
  onClick: () => void;
}

/**
 * The button that shows a hotkey and captures a new one when clicked. A long hotkey is never cut:
 * it wraps after a "+", and its whole text is also the button's title.
 */
export function KeyButton({ accelerator, none, capturing, onClick }: KeyButtonProps) {
  const label = accelerator ? hotkeyLabel(accelerator) : none;
  const parts = label.split('+');
  return (
    <button
      type="button"
      className={classNames('key-button', capturing && 'is-capturing')}
      title={capturing ? undefined : label}
      onClick={onClick}
    >
      {capturing
        ? 'Press keys…'
        : parts.map((part, i) => (
            <Fragment key={i}>
              {part}
              {i < parts.length - 1 && (
                <>
                  +<wbr />
                </>
              )}
            </Fragment>
          ))}
    </button>
  );
}
