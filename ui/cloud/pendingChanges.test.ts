import { describe, expect, it } from 'vitest';
import {
  addPending,
  clearSent,
  dropPending,
  emptyPending,
  listPending,
  markSent,
  readPending,
  sentStep,
  setPending,
  storedPending,
  subtractPending,
} from './pendingChanges';

const A = '0f8fad5b-d9cb-469f-a165-70867728950e';
const B = '7c9e6679-7425-40de-944b-e07fc1f90ae7';

describe('PendingChanges', () => {
  it('adds whole steps, keeps tallies by ascending form id and drops what comes back to zero', () => {
    let map = addPending(emptyPending(), A, { count: 2.9, tallies: { 150: 1, 25: -1.7 } });
    map = addPending(map, A, { seconds: -0.5, tallies: { 7: 2 } });
    expect(listPending(map)).toEqual([{ huntId: A, count: 2, seconds: 0, tallies: { 7: 2, 25: -1, 150: 1 } }]);
    expect(Object.keys(map.get(A)!.tallies!)).toEqual(['7', '25', '150']);

    map = subtractPending(map, A, { count: 2, tallies: { 7: 2, 25: -1, 150: 1 } });
    expect(map.size).toBe(0);
    expect(addPending(emptyPending(), A, { count: Number.NaN, seconds: Infinity }).size).toBe(0);
  });

  it('a press and an undo leave no entry', () => {
    const map = addPending(addPending(emptyPending(), A, { count: 1 }), A, { count: -1 });
    expect(listPending(map)).toEqual([]);
  });

  it('moves a changed hunt to the end; removing one leaves the others in place', () => {
    let map = addPending(emptyPending(), A, { count: 1 });
    map = addPending(map, B, { count: 1 });
    map = addPending(map, A, { count: 1 });
    expect(listPending(map).map((e) => e.huntId)).toEqual([B, A]);
    expect(listPending(setPending(map, B, { count: 0, seconds: 0, tallies: { 3: 0 } }))).toEqual([
      { huntId: A, count: 2, seconds: 0 },
    ]);
    expect(listPending(dropPending(map, B)).map((e) => e.huntId)).toEqual([A]);
    expect(JSON.parse(JSON.stringify(storedPending(map)))).toEqual({
      [B]: { count: 1, seconds: 0 },
      [A]: { count: 2, seconds: 0 },
    });
    expect(Object.keys(storedPending(map))).toEqual([B, A]);
  });

  it('never changes the map it is given', () => {
    const map = addPending(emptyPending(), A, { count: 1 });
    addPending(map, A, { count: 1 });
    dropPending(map, A);
    expect(listPending(map)).toEqual([{ huntId: A, count: 1, seconds: 0 }]);
  });
});

describe('steps on their way', () => {
  it('ride along with the amounts, keep an entry whose amounts are zero, and leave the order alone', () => {
    let map = addPending(addPending(emptyPending(), A, { count: 1 }), B, { count: 1 });
    map = markSent(map, A, 'count', { key: 'key-0001', n: 1 });
    map = markSent(map, A, { form: '25' }, { key: 'key-0002', n: 1 });
    map = addPending(map, B, { count: 1 });
    map = addPending(map, A, { count: -1 }); // an undo while the step is on its way
    expect(listPending(map)).toEqual([
      { huntId: B, count: 2, seconds: 0 },
      {
        huntId: A,
        count: 0,
        seconds: 0,
        sending: { count: { key: 'key-0001', n: 1 }, tallies: { 25: { key: 'key-0002', n: 1 } } },
      },
    ]);
    expect(sentStep(map, A, { form: '25' })).toEqual({ key: 'key-0002', n: 1 });
    map = clearSent(map, A, { form: '25' });
    map = clearSent(subtractPending(map, A, { count: 1 }), A, 'count');
    expect(listPending(map)).toEqual([
      { huntId: B, count: 2, seconds: 0 },
      { huntId: A, count: -1, seconds: 0 },
    ]);
    expect(clearSent(emptyPending(), A, 'seconds').size).toBe(0);
  });
});

describe('readPending', () => {
  it.each([undefined, null, [], 'text', 3])('reads %j as an empty queue', (stored) => {
    expect(readPending(stored).size).toBe(0);
  });

  it('keeps the sound members in their stored order and skips the damaged ones', () => {
    const stored = {
      [B]: { count: 3, tallies: { 25: 2, '025': 5, 0: 1, 1234567890: 1, 7: 1.5, 8: '1' } },
      'not-a-uuid': { count: 1, seconds: 0 },
      [A.toUpperCase()]: { seconds: 60 },
      '0f8fad5b-d9cb-069f-a165-70867728950e': { count: 1 },
      'c56a4180-65aa-42ec-a945-5fd21dec0538': { count: 1.5 },
      '9b2e4c1a-3f5d-4e6b-8a7c-1d2e3f4a5b6c': { count: null, seconds: 30 },
      'e3b0c442-98fc-4c14-9afb-f4c8996fb924': { count: 1, tallies: [1, 2] },
      'a3bb189e-8bf9-4888-9912-ace4e6543002': 'count',
      '6ba7b810-9dad-41d1-80b4-00c04fd430c8': { count: 0, seconds: 0, tallies: { 4: 0 } },
    };
    expect(listPending(readPending(stored))).toEqual([
      { huntId: B, count: 3, seconds: 0, tallies: { 25: 2 } },
      { huntId: A.toUpperCase(), count: 0, seconds: 60 },
      { huntId: 'e3b0c442-98fc-4c14-9afb-f4c8996fb924', count: 1, seconds: 0 },
    ]);
  });

  it('reads the steps on their way and leaves out damaged ones, whose amounts then go out anew', () => {
    const step = (key: unknown, n: unknown) => ({ key, n });
    const stored = {
      [A]: { count: 3, seconds: 0, sending: { count: step('4b9e3c1a-aaaa-4bbb-8ccc-000000000001', 1) } },
      [B]: {
        count: 0,
        seconds: 0,
        sending: { seconds: step('key-0001', -30), tallies: { 25: step('key-0002', 2), '025': step('key-0003', 1) } },
      },
      'c56a4180-65aa-42ec-a945-5fd21dec0538': {
        count: 2,
        sending: {
          count: step('short', 1),
          seconds: step('has space inside', 1),
          tallies: { 7: step('key-0004', 0), 8: step('key-0005', 1.5) },
        },
      },
      '9b2e4c1a-3f5d-4e6b-8a7c-1d2e3f4a5b6c': { count: 0, sending: 'yes' },
    };
    expect(listPending(readPending(stored))).toEqual([
      { huntId: A, count: 3, seconds: 0, sending: { count: step('4b9e3c1a-aaaa-4bbb-8ccc-000000000001', 1) } },
      {
        huntId: B,
        count: 0,
        seconds: 0,
        sending: { seconds: step('key-0001', -30), tallies: { 25: step('key-0002', 2) } },
      },
      { huntId: 'c56a4180-65aa-42ec-a945-5fd21dec0538', count: 2, seconds: 0 },
    ]);
    expect(JSON.parse(JSON.stringify(storedPending(readPending(stored))))).toEqual({
      [A]: stored[A],
      [B]: { count: 0, seconds: 0, sending: { seconds: step('key-0001', -30), tallies: { 25: step('key-0002', 2) } } },
      'c56a4180-65aa-42ec-a945-5fd21dec0538': { count: 2, seconds: 0 },
    });
  });
});
