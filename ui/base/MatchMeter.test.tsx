// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { MatchMeter } from './MatchMeter';

afterEach(cleanup);

function meter(difference: number | null, threshold: number, thin?: boolean) {
  const { container } = render(<MatchMeter difference={difference} threshold={threshold} thin={thin} />);
  const track = container.firstElementChild as HTMLElement;
  const [fill, tick] = Array.from(track.children) as HTMLElement[];
  return {
    track,
    fill: fill.style.width,
    green: fill.style.background === 'var(--color-available)' && fill.style.opacity === '1',
    grey: fill.style.background === 'var(--color-text-muted)' && fill.style.opacity === '0.5',
    tick: tick.style.left,
  };
}

describe('MatchMeter', () => {
  it.each([
    // difference, threshold, fill, matches, tick
    [0.05, 0.1, '90%', true, '80%'],
    [0.1, 0.1, '80%', true, '80%'],
    [0.2, 0.1, '60%', false, '80%'],
    [null, 0.1, '0%', false, '80%'],
    [0.7, 0.1, '0%', false, '80%'],
    [0.5, 0.1, '0%', false, '80%'],
    [0, 0.1, '100%', true, '80%'],
    [0.3, 0.25, '40%', false, '50%'],
  ])('difference %s against threshold %s fills %s', (difference, threshold, fill, matches, tick) => {
    const shown = meter(difference, threshold);
    expect(shown.fill).toBe(fill);
    expect(matches ? shown.green : shown.grey).toBe(true);
    expect(shown.tick).toBe(tick);
  });

  it('keeps the fill and the tick inside the track for values out of range', () => {
    expect(meter(-0.2, 0.6)).toMatchObject({ fill: '100%', green: true, tick: '0%' });
    expect(meter(0.1, -1)).toMatchObject({ fill: '80%', grey: true, tick: '100%' });
    expect(meter(NaN, NaN)).toMatchObject({ fill: '0%', grey: true, tick: '0%' });
  });

  it('is hidden from assistive technology and has a thin form', () => {
    const { track } = meter(0.1, 0.1, true);
    expect(track.getAttribute('aria-hidden')).toBe('true');
    expect(track.classList.contains('is-thin')).toBe(true);
    expect(meter(0.1, 0.1).track.classList.contains('is-thin')).toBe(false);
  });
});
