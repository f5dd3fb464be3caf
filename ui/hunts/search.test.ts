import { describe, expect, it } from 'vitest';
import { formQuery, readFormSearchHit, worthSearching } from './search';

describe('what a typed text searches for', () => {
  it.each([
    ['25', { kind: 'dex', dex: 25 }],
    ['#25', { kind: 'dex', dex: 25 }],
    ['#0025', { kind: 'dex', dex: 25 }],
    ['  7 ', { kind: 'dex', dex: 7 }],
    ['1025', { kind: 'dex', dex: 1025 }],
    ['12345', { kind: 'name', text: '12345' }],
    ['##25', { kind: 'name', text: '##25' }],
    ['25#', { kind: 'name', text: '25#' }],
    ['Pikachu', { kind: 'name', text: 'Pikachu' }],
    // Removed after trimming, so a space beside a removed character stays.
    [' Mr. Mime (', { kind: 'name', text: 'Mr. Mime ' }],
    ['(25)', { kind: 'dex', dex: 25 }],
    ['50%_off', { kind: 'name', text: '50off' }],
    ['pika*', { kind: 'name', text: 'pika' }],
    ['a\\b', { kind: 'name', text: 'ab' }],
    ['Flabébé', { kind: 'name', text: 'Flabébé' }],
    ['%_,()', null],
    ['   ', null],
    ['', null],
    ['0', null],
    ['#0000', null],
  ])('%j → %j', (typed, query) => {
    expect(formQuery(typed)).toEqual(query);
  });
});

describe('which texts are worth a search', () => {
  it.each([
    ['p', false],
    [' p ', false],
    ['#', false],
    ['', false],
    ['pi', true],
    ['7', true],
    [' 7 ', true],
    ['%%', true],
  ])('%j → %s', (typed, worth) => {
    expect(worthSearching(typed)).toBe(worth);
  });
});

describe('readFormSearchHit', () => {
  const row = {
    id: 10094,
    name: 'Pikachu (Original Cap)',
    slug: 'pikachu-original-cap',
    is_default: false,
    pokemon_id: 10094,
    species: { id: 25, slug: 'pikachu' },
  };

  it('reads a form row, taking the species number for the picture when the form has none', () => {
    expect(readFormSearchHit(row)).toEqual({
      id: 10094,
      name: 'Pikachu (Original Cap)',
      slug: 'pikachu-original-cap',
      dex: 25,
      speciesSlug: 'pikachu',
      pokemonId: 10094,
      isDefault: false,
    });
    expect(readFormSearchHit({ ...row, pokemon_id: null, is_default: true })).toMatchObject({
      pokemonId: 25,
      isDefault: true,
    });
  });

  it.each([
    ['no species', { ...row, species: null }],
    ['a species without a number', { ...row, species: { slug: 'pikachu' } }],
    ['a text id', { ...row, id: '10094' }],
    ['a fractional picture number', { ...row, pokemon_id: 25.5 }],
    ['no name', { ...row, name: undefined }],
    ['not an object', 'pikachu'],
  ])('skips a row with %s', (_, bad) => {
    expect(readFormSearchHit(bad)).toBeNull();
  });
});
