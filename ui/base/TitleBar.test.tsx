// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installDragRegions } from '../shell/dragRegion';
import { TitleBar } from './TitleBar';

// The shell's page script sends the window commands over the bridge; record them there.
let commands: string[];
let uninstall: () => void;

beforeEach(() => {
  commands = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) => {
      commands.push(decodeURIComponent(url.replace('ipc://localhost/', '')));
      return new Response('null', { headers: { 'Content-Type': 'application/json' } });
    }),
  );
  uninstall = installDragRegions(document);
});

afterEach(() => {
  uninstall();
  cleanup();
  vi.unstubAllGlobals();
});

describe('TitleBar', () => {
  it('drags the window from the bar and its title, and maximises on a double click', () => {
    const onBack = vi.fn();
    const { container } = render(
      <TitleBar title="Hunts">
        <button type="button" onClick={onBack}>
          Settings
        </button>
      </TitleBar>,
    );
    const bar = container.firstElementChild!;
    // The move starts once the pointer has moved while pressed.
    for (const part of [bar, screen.getByText('Hunts')]) {
      fireEvent.mouseDown(part, { button: 0, detail: 1, screenX: 100, screenY: 10 });
      fireEvent.mouseMove(part, { screenX: 120, screenY: 12 });
      fireEvent.mouseUp(part);
    }
    fireEvent.mouseDown(screen.getByText('Hunts'), { button: 0, detail: 1 });
    fireEvent.mouseUp(screen.getByText('Hunts'));
    fireEvent.mouseDown(screen.getByText('Hunts'), { button: 0, detail: 2 });
    expect(commands).toEqual([
      'plugin:window|start_dragging',
      'plugin:window|start_dragging',
      'plugin:window|internal_toggle_maximize',
    ]);
  });

  it('leaves its buttons working as buttons', () => {
    const onBack = vi.fn();
    render(
      <TitleBar title="Hunts">
        <button type="button" onClick={onBack}>
          Settings
        </button>
      </TitleBar>,
    );
    const button = screen.getByRole('button', { name: 'Settings' });
    fireEvent.mouseDown(button, { button: 0, detail: 1 });
    fireEvent.click(button);
    expect(commands).toEqual([]);
    expect(onBack).toHaveBeenCalledOnce();
  });
});
