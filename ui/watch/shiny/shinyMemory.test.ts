import { describe, expect, it } from 'vitest';
import { readLearned, ShinyMemory, storedLearned } from './shinyMemory';
import { addShinySample, colourHistogram, emptyShinyModel, shinyVerdict, type ShinyModel } from './shinyModel';
import { ShinyWatch } from './shinyWatch';

/** A crop of one colour with a little of another, as a shiny box shows it. */
const crop = (main: [number, number, number], other: [number, number, number], share: number) => {
  const bytes = new Uint8Array(48 * 27 * 3);
  for (let i = 0; i < 48 * 27; i++) bytes.set(i < share * 48 * 27 ? other : main, i * 3);
  return bytes;
};

/** Five encounters learned, the last of them answered not shiny. */
function learnedModel(): ShinyModel {
  let model = emptyShinyModel();
  for (let n = 0; n < 5; n++) {
    const sample = [0.1, 0.12, 0.14].map((s) => colourHistogram(crop([200, 40, 40], [30, 30, 30], s + n / 100)));
    model = addShinySample(model, sample, { answered: n === 4 });
  }
  return model;
}

describe('the shiny alert’s memory', () => {
  it('gives back exactly what was learned, so the verdicts stay the same', () => {
    const model = learnedModel();
    const stored = JSON.parse(
      JSON.stringify(storedLearned(new Map([['c1', { key: 'box', models: new Map([[null, model]]) }]]))),
    );
    const back = readLearned(stored).get('c1')!;
    expect(back.key).toBe('box');
    const again = back.models.get(null)!;
    expect(again.answered).toEqual(model.answered);
    expect(again.normals.map((s) => s.map((h) => [...h]))).toEqual(model.normals.map((s) => s.map((h) => [...h])));
    const shifted = [colourHistogram(crop([40, 200, 40], [30, 30, 30], 0.1))];
    expect(shinyVerdict(again, shifted, 'recommended')).toEqual(shinyVerdict(model, shifted, 'recommended'));
  });

  it('leaves out what is damaged and keeps the rest', () => {
    const good = storedLearned(new Map([['c1', { key: 'box', models: new Map([[7, learnedModel()]]) }]])).c1 as Record<
      string,
      unknown
    >;
    const [[, model]] = good.models as [number, { normals: string[][]; answered: boolean[] }][];
    const cases: [string, unknown][] = [
      ['not an object', 'x'],
      ['no key', { models: good.models }],
      ['a kind that is no form', { key: 'box', models: [['7', model]] }],
      [
        'a histogram cut short',
        { key: 'box', models: [[7, { ...model, normals: [['AAAA'], ...model.normals.slice(1)] }]] },
      ],
      ['answers that do not match', { key: 'box', models: [[7, { ...model, answered: [true] }]] }],
      ['too many frames', { key: 'box', models: [[7, { ...model, normals: [Array(6).fill(model.normals[0][0])] }]] }],
    ];
    for (const [what, value] of cases) expect(readLearned({ c2: value }).has('c2'), what).toBe(false);
    expect(readLearned({ c1: good, c2: 'x' }).get('c1')!.models.get(7)!.normals).toHaveLength(5);
    expect(readLearned(null).size).toBe(0);
  });

  it('hands a console’s watch its colours only for the same shiny box, and keeps what waits meanwhile', () => {
    const model = learnedModel();
    const memory = new ShinyMemory();
    memory.restore(storedLearned(new Map([['c1', { key: 'box', models: new Map([[null, model]]) }]])));
    const moved = new ShinyWatch('other box');
    memory.handTo('c1', moved);
    expect(moved.part().learned).toBe(0);
    // Not handed over yet: it stays in what is kept.
    const kept = memory.stored([]);
    expect(Object.keys(kept)).toEqual(['c1']);
    expect(memory.stored([])).toBe(kept);

    const watch = new ShinyWatch('box');
    memory.handTo('c1', watch);
    expect(watch.part().learned).toBe(5);
    const now = memory.stored([['c1', watch]]);
    expect(Object.keys(now)).toEqual(['c1']);
    expect(memory.stored([['c1', watch]])).toBe(now);
    // The watch learns: what is kept follows.
    watch.takeBack(new Map());
    watch.revision += 1;
    expect(memory.stored([['c1', watch]])).not.toBe(now);
  });
});
