import { describe, expect, it } from 'vitest';
import { formatOdds, formatPercent } from './format';

describe('formatOdds', () => {
  // Written here with plain spaces; the app joins the three parts with no-break spaces.
  const plain = (odds: string) => odds.replaceAll('\u00a0', ' ');

  it.each([
    [8192, '1 in 8,192'],
    [4096.5, '1 in 4,097'],
    [4096.49, '1 in 4,096'],
    [0.3, '1 in 1'],
    [0, '1 in 1'],
    [-20, '1 in 1'],
    [1_000_000, '1 in 1,000,000'],
    [1365.33, '1 in 1,365'],
  ])('%d → %s', (denominator, shown) => {
    expect(plain(formatOdds(denominator))).toBe(shown);
  });

  it('joins the odds with no-break spaces only, so a line never breaks inside them', () => {
    expect(formatOdds(1_000_000).split('\u00a0')).toEqual(['1', 'in', '1,000,000']);
  });
});

describe('formatPercent', () => {
  it.each([
    [0.0512, '5.12%'],
    [0.5, '50%'],
    [0.12345, '12.3%'],
    [1, '100%'],
    [0.09999, '10%'],
    [0.001, '0.1%'],
    [0.00001, '0%'],
    [0, '0%'],
    [-1e-9, '0%'],
    [0.1, '10%'],
    [0.15, '15%'],
    [12.3456, '1,234.6%'],
  ])('%d → %s', (fraction, shown) => {
    expect(formatPercent(fraction)).toBe(shown);
  });
});

describe('a value that is not a number', () => {
  it.each([NaN, Infinity, -Infinity])('shows %d as a dash, never as NaN or ∞', (value) => {
    expect(formatOdds(value)).toBe('—');
    expect(formatPercent(value)).toBe('—');
  });
});
