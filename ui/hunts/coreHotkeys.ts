// The global hotkeys while someone is counted for: the actions' keys and each console's key,
// registered again whenever the keys, the consoles or the pause change, and given back to the
// other apps while nobody is counted for or the keys are paused (a key being typed in settings).
import type { Core } from './corePorts';
import { inputHotkeyKey } from '../model/consoles';
import { hotkeyActions, type HotkeyEntry } from '../model/hotkeys';

const ignore = () => {};

export class CoreHotkeys {
  private signature: string | null = null;

  /** `pressed` hears every registered key that is pressed, by its key name. */
  constructor(
    private readonly core: Pick<Core, 'deps' | 'state' | 'commit'>,
    private readonly pressed: (key: string, press?: string) => unknown,
  ) {}

  /** Registers the keys the state asks for, if they changed. */
  react(userId: string | null): void {
    const { deps } = this.core;
    const state = this.core.state();
    const settings = state.settings;
    if (!settings || userId === null) {
      // Nobody to count for: the keys go back to the other apps.
      if (userId === null && this.signature !== null) {
        this.signature = null;
        deps.hotkeys.unregisterHotkeys().catch(ignore);
      }
      return;
    }
    const signature = JSON.stringify([
      userId,
      state.hotkeysPaused,
      settings.hotkeys,
      state.inputs.map((i) => [i.id, i.hotkey]),
    ]);
    if (signature === this.signature) return;
    this.signature = signature;
    if (state.hotkeysPaused) {
      deps.hotkeys.unregisterHotkeys().catch(ignore);
      return;
    }
    const list: HotkeyEntry[] = [
      ...hotkeyActions.map(({ action }) => ({ key: action, accelerator: settings.hotkeys[action] })),
      ...state.inputs.map((i) => ({ key: inputHotkeyKey(i.id), accelerator: i.hotkey })),
    ];
    deps.hotkeys
      .registerHotkeys(list, this.pressed)
      .then((problems) => this.core.commit({ hotkeyProblems: problems }), ignore);
  }
}
