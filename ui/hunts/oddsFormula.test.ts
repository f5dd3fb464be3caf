import { describe, expect, it } from 'vitest';
import { readOddsFormula } from './oddsFormula';

describe('readOddsFormula', () => {
  it('reads each kind, keeping only the keys of its kind', () => {
    expect(readOddsFormula({ kind: 'rolls', extraRolls: 2, note: 'ignored' })).toEqual({
      kind: 'rolls',
      extraRolls: 2,
    });
    expect(readOddsFormula({ kind: 'rolls', extraRolls: 0, baseRolls: { egg: 0, wild: 3 } })).toEqual({
      kind: 'rolls',
      extraRolls: 0,
      baseRolls: { egg: 0, wild: 3 },
    });
    expect(readOddsFormula({ kind: 'rolls', extraRolls: 1, baseRolls: {} })).toEqual({
      kind: 'rolls',
      extraRolls: 1,
      baseRolls: {},
    });
    expect(readOddsFormula({ kind: 'fixed', denominator: 1 })).toEqual({ kind: 'fixed', denominator: 1 });
    expect(readOddsFormula({ kind: 'fixed', denominator: 512.5, with: { charm: 256 } })).toEqual({
      kind: 'fixed',
      denominator: 512.5,
      with: { charm: 256 },
    });
    expect(readOddsFormula({ kind: 'fixed', denominator: 300, with: {} })).toEqual({
      kind: 'fixed',
      denominator: 300,
      with: {},
    });
  });

  it('sorts steps by their start, equal starts keeping their stored order, and drops the other keys of a rolls step', () => {
    const formula = readOddsFormula({
      kind: 'steps',
      counter: 'Chain',
      steps: [
        { from: 40, denominator: 200, with: { charm: 100 } },
        { from: 0, extraRolls: 0, with: { ignored: 0 } },
        { from: 10, denominator: 900 },
        { from: 10, extraRolls: 3 },
      ],
    });
    expect(formula).toEqual({
      kind: 'steps',
      counter: 'Chain',
      steps: [
        { from: 0, extraRolls: 0 },
        { from: 10, denominator: 900 },
        { from: 10, extraRolls: 3 },
        { from: 40, denominator: 200, with: { charm: 100 } },
      ],
    });
  });

  // Each of these makes the whole formula unreadable, so its method is left out of the game.
  it.each<[string, unknown]>([
    ['null', null],
    ['a list', [{ kind: 'rolls', extraRolls: 1 }]],
    ['a number', 4096],
    ['the formula as JSON text', '{"kind":"rolls","extraRolls":1}'],
    ['no kind', { extraRolls: 1 }],
    ['an unknown kind', { kind: 'chance', denominator: 4096 }],
    ['rolls without extraRolls', { kind: 'rolls' }],
    ['rolls with negative extraRolls', { kind: 'rolls', extraRolls: -1 }],
    ['rolls with fractional extraRolls', { kind: 'rolls', extraRolls: 1.5 }],
    ['rolls with extraRolls as text', { kind: 'rolls', extraRolls: '2' }],
    ['rolls with baseRolls null', { kind: 'rolls', extraRolls: 2, baseRolls: null }],
    ['rolls with baseRolls a list', { kind: 'rolls', extraRolls: 2, baseRolls: [0] }],
    ['rolls with a negative baseRolls entry', { kind: 'rolls', extraRolls: 2, baseRolls: { egg: -1 } }],
    ['rolls with a fractional baseRolls entry', { kind: 'rolls', extraRolls: 2, baseRolls: { egg: 0.5 } }],
    ['fixed without denominator', { kind: 'fixed' }],
    ['fixed with denominator below 1', { kind: 'fixed', denominator: 0.5 }],
    ['fixed with denominator 0', { kind: 'fixed', denominator: 0 }],
    ['fixed with denominator as text', { kind: 'fixed', denominator: '512' }],
    ['fixed with an infinite denominator', { kind: 'fixed', denominator: Number.POSITIVE_INFINITY }],
    ['fixed with a NaN denominator', { kind: 'fixed', denominator: Number.NaN }],
    ['fixed with a with entry below 1', { kind: 'fixed', denominator: 512, with: { charm: 0.9 } }],
    ['fixed with with null', { kind: 'fixed', denominator: 512, with: null }],
    ['fixed with with a list', { kind: 'fixed', denominator: 512, with: [256] }],
    ['steps without counter', { kind: 'steps', steps: [{ from: 0, extraRolls: 0 }] }],
    ['steps with a counter that is not text', { kind: 'steps', counter: 5, steps: [{ from: 0, extraRolls: 0 }] }],
    ['steps without steps', { kind: 'steps', counter: 'Chain' }],
    ['steps with an empty list', { kind: 'steps', counter: 'Chain', steps: [] }],
    ['steps as an object', { kind: 'steps', counter: 'Chain', steps: { 0: { from: 0, extraRolls: 0 } } }],
    ['a step that is not an object', { kind: 'steps', counter: 'Chain', steps: [{ from: 0, extraRolls: 0 }, 5] }],
    ['a step without from', { kind: 'steps', counter: 'Chain', steps: [{ extraRolls: 1 }] }],
    ['a step with negative from', { kind: 'steps', counter: 'Chain', steps: [{ from: -1, extraRolls: 1 }] }],
    ['a step with fractional from', { kind: 'steps', counter: 'Chain', steps: [{ from: 1.5, extraRolls: 1 }] }],
    [
      'a step with extraRolls and denominator',
      { kind: 'steps', counter: 'Chain', steps: [{ from: 0, extraRolls: 2, denominator: 100 }] },
    ],
    [
      'a rolls step with extraRolls −1',
      {
        kind: 'steps',
        counter: 'Chain',
        steps: [
          { from: 0, extraRolls: 0 },
          { from: 5, extraRolls: -1 },
        ],
      },
    ],
    [
      'a step with extraRolls null and a denominator',
      { kind: 'steps', counter: 'Chain', steps: [{ from: 0, extraRolls: null, denominator: 9 }] },
    ],
    ['a step with neither', { kind: 'steps', counter: 'Chain', steps: [{ from: 0 }] }],
    ['a fixed step below 1', { kind: 'steps', counter: 'Chain', steps: [{ from: 0, denominator: 0.5 }] }],
    [
      'a fixed step with a bad with',
      { kind: 'steps', counter: 'Chain', steps: [{ from: 0, denominator: 9, with: { charm: 0 } }] },
    ],
  ])('reads %s as nothing', (_, stored) => {
    expect(readOddsFormula(stored)).toBeNull();
  });
});
