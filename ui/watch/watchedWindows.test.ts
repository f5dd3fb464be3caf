import { describe, expect, it, vi } from 'vitest';
import type { Input } from '../hunts/consoles';
import type { WatchSettings } from '../hunts/watchSettings';

const shell = vi.hoisted(() => ({ invoke: vi.fn<(cmd: string, args?: unknown) => Promise<unknown>>() }));
vi.mock('../shell/ipc', () => ({ invoke: shell.invoke, reuseFrameMemory: () => {} }));

const { followedWindowLabel, gameKey, sameGame, watchedWindows, windowWatchTeller } = await import('./watchedWindows');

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

describe('the same game', () => {
  it.each([
    ['mGBA — Emerald (59.7 fps)', 'mGBA — Emerald (60.1 fps)', true],
    ['mGBA — Emerald (59.7 fps)', 'mGBA — Emerald (Paused)', true],
    ['Game — mGBA - Pokemon Emerald (59.7 fps)', 'Game — mGBA - Pokemon Emerald', true],
    ['DeSmuME — DeSmuME 0.9.13 | Platinum | 60 fps', 'DeSmuME — DeSmuME 0.9.13 | Platinum | 58 fps', true],
    ['mGBA — Emerald - 59.7 fps', 'mGBA — Emerald - 60 fps', true],
    ['mGBA —   Emerald  (60 fps) ', 'mGBA — Emerald', true],
    ['Solo (60 fps)', 'Solo (59 fps)', true],
    ['mGBA — Emerald', 'mGBA — Crystal', false],
    ['mGBA — Emerald (60 fps)', 'mGBA — Settings', false],
    ['mGBA — Emerald (USA) (60 fps)', 'mGBA — Emerald (Europe) (60 fps)', false],
    ['mGBA — Emerald', 'VBA — Emerald', false],
    ['mGBA — Emerald', 'Emerald', false],
  ])('%s and %s: %s', (a, b, same) => {
    expect(sameGame(a, b)).toBe(same);
    expect(sameGame(b, a)).toBe(same);
  });

  it('sets aside a bracketed part at the end and every number, as the shell does', () => {
    expect(gameKey('  DeSmuME 0.9.13 |\u3000Platinum | 60 fps (x64) ')).toBe('DeSmuME | Platinum | fps');
    expect(gameKey('Emerald (a (nested) part)')).toBe('Emerald');
    expect(gameKey('(60 fps)')).toBe('');
    expect(gameKey('Emerald (unclosed')).toBe('Emerald (unclosed');
  });
});

describe('the watches of windows the shell follows', () => {
  const game = watchOf('screen', 'window:7', 'mGBA — Emerald (59.7 fps)');
  const inputs = [
    consoleOf('c1', game),
    consoleOf('c2', { ...game }), // one window for two consoles: told once
    consoleOf('c3', watchOf('screen', 'window:8', 'mGBA — Emerald (60.0 fps)')),
    consoleOf('c4', watchOf('screen', 'window:9', null)), // the id alone: nothing to follow
    consoleOf('c5', watchOf('screen', 'display:1', 'Display 1 (1920 × 1080)')),
    consoleOf('c6', watchOf('obs', 'Game capture', null)),
    consoleOf('c7', null),
  ];

  it('are the consoles’ windows with a saved label, each once', () => {
    expect(watchedWindows(inputs)).toEqual([
      { id: 'window:7', label: 'mGBA — Emerald (59.7 fps)' },
      { id: 'window:8', label: 'mGBA — Emerald (60.0 fps)' },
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

  it('name the window a watch follows now by its label now', async () => {
    shell.invoke.mockImplementation(async (cmd, args) =>
      cmd === 'capture_target_of' && (args as { id: string }).id === 'window:7'
        ? { id: 'window:12', label: 'mGBA — Emerald (31.0 fps)' }
        : null,
    );
    expect(await followedWindowLabel(game)).toBe('mGBA — Emerald (31.0 fps)');
    expect(await followedWindowLabel(watchOf('screen', 'window:8', 'mGBA — Emerald'))).toBeNull();
    shell.invoke.mockClear();
    expect(await followedWindowLabel(watchOf('obs', 'Game capture', null))).toBeNull();
    expect(await followedWindowLabel(watchOf('screen', 'display:1', 'Display 1'))).toBeNull();
    expect(shell.invoke).not.toHaveBeenCalled();
  });
});
