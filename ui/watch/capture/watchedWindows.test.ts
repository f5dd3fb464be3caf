import { describe, expect, it, vi } from 'vitest';
import type { Input } from '../../model/consoles';
import type { WatchSettings } from '../../model/watchSettings';

const shell = vi.hoisted(() => ({ invoke: vi.fn<(cmd: string, args?: unknown) => Promise<unknown>>() }));
vi.mock('../../shell/ipc', () => ({ invoke: shell.invoke, reuseFrameMemory: () => {} }));

const { followedWindowLabel, instanceCheckMs, keepInstances, watchedWindows, windowWatchTeller } =
  await import('./watchedWindows');

const watchOf = (kind: 'screen' | 'obs', source: string, label: string | null): WatchSettings => ({
  kind,
  source,
  label,
  regions: [],
  shiny: null,
  text: null,
  threshold: 0.1,
  cooldownMs: 3000,
  paused: false,
});
const consoleOf = (id: string, auto: WatchSettings | null): Input => ({
  id,
  name: id,
  huntId: null,
  hotkey: null,
  auto,
});

describe('the watches of windows the shell follows', () => {
  const game = watchOf('screen', 'window:7', 'mGBA — Emerald (59.7 fps)');
  const inputs = [
    consoleOf('c1', game),
    consoleOf('c2', { ...game }), // one window for two consoles: each told
    consoleOf('c3', watchOf('screen', 'window:8', 'mGBA — Emerald (60.0 fps)')),
    consoleOf('c4', watchOf('screen', 'window:9', null)), // the id alone: nothing to follow
    consoleOf('c5', watchOf('screen', 'display:1', 'Display 1 (1920 × 1080)')),
    consoleOf('c6', watchOf('obs', 'Game capture', null)),
    consoleOf('c7', null),
  ];

  it('are the consoles’ windows with a saved label, each with its console and the instance it saved', () => {
    const instance = { boot: 'b', pid: 42, started: 7, command: 'abc', seen: 9 };
    const withInstance = [...inputs, consoleOf('c8', { ...game, source: 'window:11', instance })];
    expect(watchedWindows(withInstance)).toEqual([
      { watch: 'c1', id: 'window:7', label: 'mGBA — Emerald (59.7 fps)', instance: null },
      { watch: 'c2', id: 'window:7', label: 'mGBA — Emerald (59.7 fps)', instance: null },
      { watch: 'c3', id: 'window:8', label: 'mGBA — Emerald (60.0 fps)', instance: null },
      { watch: 'c8', id: 'window:11', label: 'mGBA — Emerald (59.7 fps)', instance },
    ]);
  });

  it('are told whenever they change, and again after a failed attempt', async () => {
    const send = vi.fn<(cmd: string, args?: unknown) => Promise<unknown>>().mockResolvedValue(null);
    const tell = windowWatchTeller(send);
    tell(inputs);
    tell([...inputs, consoleOf('c8', null)]); // the same watches
    expect(send).toHaveBeenCalledTimes(1);
    expect(send).toHaveBeenLastCalledWith('capture_watches', { watches: watchedWindows(inputs) });

    send.mockRejectedValueOnce('no shell');
    tell([]);
    await Promise.resolve();
    await Promise.resolve();
    tell([]);
    expect(send.mock.calls.map((c) => c[1])).toEqual([
      { watches: watchedWindows(inputs) },
      { watches: [] },
      { watches: [] },
    ]);
  });

  it('name the window a console’s watch follows now by its label now', async () => {
    shell.invoke.mockImplementation(async (cmd, args) => {
      const { id, watch } = args as { id: string; watch: string };
      return cmd === 'capture_target_of' && id === 'window:7' && watch === 'c1'
        ? { id: 'window:12', label: 'mGBA — Emerald (31.0 fps)' }
        : null;
    });
    expect(await followedWindowLabel(game, 'c1')).toBe('mGBA — Emerald (31.0 fps)');
    expect(await followedWindowLabel(game, 'c2')).toBeNull();
    expect(await followedWindowLabel(watchOf('screen', 'window:8', 'mGBA — Emerald'), 'c1')).toBeNull();
    shell.invoke.mockClear();
    expect(await followedWindowLabel(watchOf('obs', 'Game capture', null), 'c1')).toBeNull();
    expect(await followedWindowLabel(watchOf('screen', 'display:1', 'Display 1'), 'c1')).toBeNull();
    expect(shell.invoke).not.toHaveBeenCalled();
  });
});

describe('the instances the consoles follow', () => {
  const seen = (n: number) => ({ boot: 'b', pid: 42, started: 7, command: 'abc', seen: n });
  const game = watchOf('screen', 'window:7', 'mGBA — Emerald (59.7 fps)');

  /** The keeper over a fake clock, a fake shell answering `answers` by console, and consoles saved in `saved`. */
  function keeper(answers: Record<string, unknown>, signedIn = true) {
    let saved = [
      consoleOf('c1', game),
      consoleOf('c2', { ...game, source: 'window:8' }),
      consoleOf('c3', watchOf('obs', 'Game capture', null)),
    ];
    const due: (() => void)[] = [];
    const asked: string[] = [];
    const stop = keepInstances(
      {
        inputs: () => saved,
        signedIn: () => signedIn,
        updateInputs: (change) => {
          saved = change(saved);
        },
      },
      async (_id, _label, consoleId) => {
        asked.push(consoleId);
        return (answers[consoleId] as never) ?? null;
      },
      {
        after: (ms, fn) => {
          expect([0, instanceCheckMs]).toContain(ms);
          due.push(fn);
          return () => due.splice(due.indexOf(fn), 1);
        },
      },
    );
    const tick = async () => {
      due.shift()?.();
      for (let i = 0; i < 5; i++) await Promise.resolve();
    };
    return { saved: () => saved, set: (next: typeof saved) => (saved = next), asked, tick, stop, due };
  }

  it('are saved with each window watch when the shell says so, and only then', async () => {
    const k = keeper({
      c1: { id: 'window:9', label: 'mGBA — Emerald (60 fps)', instance: seen(100), save: true },
      c2: { id: 'window:8', label: 'mGBA — Emerald (60 fps)', instance: seen(100), save: false },
    });
    await k.tick();
    expect(k.asked).toEqual(['c1', 'c2']);
    expect(k.saved().map((c) => c.auto?.instance ?? null)).toEqual([seen(100), null, null]);
    expect(k.due).toHaveLength(1); // looks again a few seconds later
    k.stop();
    expect(k.due).toHaveLength(0);
  });

  it('never onto a watch that names another window since it was asked about', async () => {
    const k = keeper({ c1: { id: 'window:9', label: 'x', instance: seen(100), save: true } });
    const repointed = [consoleOf('c1', { ...game, source: 'window:30' })];
    const ask = k.tick();
    k.set(repointed);
    await ask;
    expect(k.saved()).toEqual(repointed);
  });

  it('asks nothing while nobody is signed in', async () => {
    const k = keeper({}, false);
    await k.tick();
    expect(k.asked).toEqual([]);
  });
});
