import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

/** An audio context whose time runs only while it runs, as a real one's does. */
class FakeAudioContext {
  static made: FakeAudioContext[] = [];
  state: 'running' | 'suspended' | 'closed' = 'running';
  calls: string[] = [];
  private runTime = 0;
  private since = Date.now();
  destination = {};

  constructor() {
    FakeAudioContext.made.push(this);
  }

  get currentTime(): number {
    return (this.runTime + (this.state === 'running' ? Date.now() - this.since : 0)) / 1000;
  }

  private to(state: 'running' | 'suspended', call: string) {
    this.calls.push(call);
    this.runTime = this.currentTime * 1000;
    this.since = Date.now();
    this.state = state;
    return Promise.resolve();
  }

  resume = () => this.to('running', 'resume');
  suspend = () => this.to('suspended', 'suspend');

  createOscillator() {
    const node = { type: 'sine', frequency: { value: 0 }, connect: (n: unknown) => n, start: () => {}, stop: () => {} };
    return node;
  }

  createGain() {
    return {
      gain: { value: 0, setValueAtTime: () => {}, exponentialRampToValueAtTime: () => {} },
      connect: (n: unknown) => n,
    };
  }
}

async function sounds() {
  vi.resetModules();
  return import('./sounds');
}

beforeEach(() => {
  vi.useFakeTimers();
  FakeAudioContext.made = [];
  vi.stubGlobal('AudioContext', FakeAudioContext);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('the page’s audio', () => {
  it('rests once a sound has played and wakes for the next', async () => {
    const { playClick, restAfterMs } = await sounds();
    playClick();
    const ctx = FakeAudioContext.made[0];
    expect(ctx.state).toBe('running');
    await vi.advanceTimersByTimeAsync(30 + restAfterMs + 10);
    expect(ctx.state).toBe('suspended');
    playClick();
    expect(ctx.state).toBe('running');
    expect(FakeAudioContext.made).toHaveLength(1); // one context for the page
  });

  it('stays awake until a chime’s last note has ended, though it took long to wake', async () => {
    const { playChime } = await sounds();
    playChime();
    const ctx = FakeAudioContext.made[0];
    await ctx.suspend(); // as if the output were not ready yet: no time passes for the notes
    ctx.calls.length = 0;
    await vi.advanceTimersByTimeAsync(2000);
    expect(ctx.calls).toEqual([]);
    await ctx.resume();
    await vi.advanceTimersByTimeAsync(800);
    expect(ctx.state).toBe('running'); // 0.36 s of gaps and 0.5 s of the last note: 0.86 s
    await vi.advanceTimersByTimeAsync(600);
    expect(ctx.state).toBe('suspended');
  });

  it('can be made ahead of need, resting, and is the one context the sounds then wake', async () => {
    const { makeAudioContext, playClick } = await sounds();
    makeAudioContext();
    makeAudioContext();
    expect(FakeAudioContext.made).toHaveLength(1);
    const [ctx] = FakeAudioContext.made;
    expect([ctx.state, ctx.calls]).toEqual(['suspended', ['suspend']]);
    playClick();
    expect(FakeAudioContext.made).toHaveLength(1);
    expect(ctx.calls).toEqual(['suspend', 'resume']);
  });

  it('wakes for auto counting and rests again when nothing plays', async () => {
    const { audioContext } = await sounds();
    audioContext();
    const ctx = FakeAudioContext.made[0];
    await vi.advanceTimersByTimeAsync(1000);
    expect(ctx.calls).toEqual(['suspend']);
  });

  it('wakes for a sound asked for while it is being put to rest', async () => {
    const { playClick, restAfterMs } = await sounds();
    playClick();
    const ctx = FakeAudioContext.made[0];
    ctx.suspend = () => {
      ctx.calls.push('suspend'); // the context says "running" until the rest takes effect
      return new Promise(() => {});
    };
    await vi.advanceTimersByTimeAsync(30 + restAfterMs + 10);
    playClick();
    expect(ctx.calls).toEqual(['suspend', 'resume']);
  });
});
