// The auto-count tick runs ten times a second for every watching console: the engine's own work
// after the picture arrived (differences, detectors, the shiny watch; the phrase for a text watch).
// Run: npx vitest bench --run watch/engine/autoCounter.bench.ts
import { bench, describe } from 'vitest';
import type { Input } from '../../model/consoles';
import { AutoCounter } from './autoCounter';
import type { GrabResult } from '../capture/captureGrabber';
import { speciesIndex } from '../text/speciesTable';
import type { TextContext } from '../text/textCounting';
import type { OcrLine } from '../text/textMatch';
import { encodeReference, regionGrid, type WatchSettings } from '../../model/watchSettings';

const crop = (seed: number) => new Uint8Array(regionGrid.bytes).map((_, i) => (i * seed) % 256);
const reference = encodeReference(crop(37));

function engineFor(auto: WatchSettings, result: GrabResult) {
  let now = 0;
  const input: Input = { id: 'c1', name: 'Switch', huntId: 'h1', hotkey: null, auto };
  const engine = new AutoCounter(
    async () => result,
    () => ({ huntId: 'h1', step: 1 }),
    () => (now += 100),
    false,
    () => 'no picture',
    {
      wait: () => new Promise(() => {}),
      after: () => () => {},
    },
  );
  const context: TextContext = { names: speciesIndex, game: null, route: () => ({ to: 'hunt' }) };
  engine.setTextContext(() => context);
  engine.setInputs([input]);
  engine.setEnabled(true);
  return engine;
}

const watch = (fields: Partial<WatchSettings>): WatchSettings => ({
  kind: 'screen',
  source: 'window:1',
  label: null,
  regions: [],
  shiny: { box: { x: 0.5, y: 0, w: 0.4, h: 0.5 }, level: 'recommended' },
  text: null,
  threshold: 0.1,
  cooldownMs: 3000,
  paused: false,
  ...fields,
});

describe('one tick of one console', () => {
  const regions = Array.from({ length: 6 }, (_, i) => ({
    id: `r${i}`,
    name: `Box ${i + 1}`,
    box: { x: 0, y: 0, w: 0.3, h: 0.3 },
    reference,
    enabled: true,
    countsFor: i < 3 ? null : 10 + i,
  }));
  const grids = new Map(regions.map((r, i) => [r.id, crop(41 + i)]));
  grids.set('shiny', crop(53));
  const regionEngine = engineFor(watch({ regions }), grids);
  bench('six regions in four groups, with a shiny box', async () => {
    await regionEngine.tick('c1');
  });

  const line = (text: string, y: number): OcrLine => ({ text, box: { x: 0.05, y, w: 0.6, h: 0.06 }, confidence: 0.9 });
  const lines = [
    line('PIDGEY Lv3', 0.12),
    line('FIGHT BAG', 0.74),
    line('POKéMON RUN', 0.84),
    line('Wild PIDGEY appeared!', 0.733),
  ];
  const text = {
    phrase: { id: 'frlg-wild', kind: 'wild' as const, template: 'Wild {pokemon} appeared!' },
    autoTrack: true,
  };
  const textEngine = engineFor(watch({ text }), { grids: new Map([['shiny', crop(53)]]), text: lines });
  bench('a text watch reading four lines', async () => {
    await textEngine.tick('c1');
  });
});
