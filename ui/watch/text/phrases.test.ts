import { describe, expect, it } from 'vitest';
import { matchPhrase, parseTemplate, wordKey } from './phrases';
import { speciesIndex } from './speciesTable';
import type { OcrLine } from './textMatch';
import type { Phrase } from '../../model/watchSettings';

const phrase = (template: string): Phrase => ({ id: 'p', kind: 'wild', template });
const lines = (...texts: string[]): OcrLine[] =>
  texts.map((text, i) => ({ text, box: { x: 0.05, y: 0.1 + i * 0.3, w: 0.6, h: 0.06 }, confidence: 0.9 }));
const species = (template: string, texts: string[], wholeRun = false) =>
  matchPhrase(phrase(template), lines(...texts), speciesIndex, { wholeRun });

describe('parseTemplate', () => {
  it.each([
    [
      'Wild {pokemon} appeared!',
      [{ kind: 'literal', words: ['WILD'] }, { kind: 'pokemon' }, { kind: 'literal', words: ['APPEARED'] }],
    ],
    [
      '{word} received the {pokemon}',
      [{ kind: 'word' }, { kind: 'literal', words: ['RECEIVED', 'THE'] }, { kind: 'pokemon' }],
    ],
    ['  PRESS   START  ', [{ kind: 'literal', words: ['PRESS', 'START'] }]],
    ['PRESS - START !', [{ kind: 'literal', words: ['PRESS', 'START'] }]],
    ['{POKEMON}?! {Word}, {n}.', [{ kind: 'pokemon' }, { kind: 'word' }, { kind: 'n' }]],
    ["{pokemon}'s move", [{ kind: 'literal', words: ['POKEMONS', 'MOVE'] }]],
    ['{pokemon}x', [{ kind: 'literal', words: ['POKEMONX'] }]],
    // A slot must stand alone as a token: here it is just letters of a literal word.
    ['Pokémon Lv.{n}', [{ kind: 'literal', words: ['POKEMON', 'LVN'] }]],
    ['!?! ...', []],
    ['', []],
  ])('%j', (template, parts) => {
    expect(parseTemplate(template)).toEqual(parts);
  });

  it('word keys keep only capitals and digits', () => {
    expect(wordKey('APPEARED!')).toBe('APPEARED');
    expect(wordKey("FARFETCH'D")).toBe('FARFETCHD');
    expect(wordKey('lv5')).toBe('5');
  });
});

describe('matchPhrase', () => {
  const wild = 'Wild {pokemon} appeared!';

  it.each([
    [wild, ['Wild PIDGEY appeared!'], 16],
    [wild, ['Wild PIDGEY appeared'], 16],
    [wild, ['Wild PIDGEY appeered!'], 16],
    [wild, ['Wlid PIDGEY appeared!'], null],
    [wild, ['Wild PIDGEY appeared! extra'], null],
    [wild, ['Wild appeared!'], null],
    [wild, ['Wild NIDORAN appeared!'], null],
    [wild, ['Wild PID GEY appeared!'], 16],
    [wild, ['WILD TAPU KOKO APPEARED!'], 785],
    [wild, ['Wild Mr. Mime appeared!'], 122],
    [wild, ['Wild \u0420I\u041A\u0410\u0421\u041DU appeared!'], 25],
    [wild, ['Wild PORYGON appeared!'], 137],
    ['{word} received the {pokemon}', ['RED received the BULBASAUR!'], 1],
    ['{word} received the {pokemon}', ['RED and BLUE received the PIKACHU'], null],
    ['{pokemon} AND {pokemon}', ['PIDGEY AND RATTATA'], 16],
    ['{pokemon} AND {pokemon}', ['PIDGEY AND NOTHING'], null],
    ['{POKEMON}!', ['pidgey'], 16],
  ])('%j against %j gives species %s', (template, texts, id) => {
    const match = species(template, texts);
    expect(match === null ? null : match.speciesId).toBe(id);
  });

  it.each([
    ['PRESS START', ['PRESS START'], true],
    ['PRESS START', ['PRESSSTART'], true],
    ['PRESS START', ['PRE SS START'], true],
    ['PRESS START', ['PRESS'], false],
    ['PRESS START', ['PRESS START NOW PLEASE'], false],
    ['LV {n}', ['LV 5'], true],
    ['LV {n}', ['LV5'], false],
    ['LV {n}', ['LV X'], false],
    ['!!', ['!!'], false],
    ['', ['anything'], false],
    ['{word}', ['♀'], false],
  ])('%j against %j matches: %s, with no species', (template, texts, matches) => {
    expect(species(template, texts)).toEqual(matches ? { speciesId: null } : null);
  });

  it('compares a literal run word by word, or whole with wholeRun', () => {
    expect(species('POKEMON INFO', ['POKEMON INF0'])).toBeNull();
    expect(species('POKEMON INFO', ['POKEMON INF0'], true)).toEqual({ speciesId: null });
    expect(species('APPEARED', ['APPEERED'], true)).toEqual({ speciesId: null });
  });

  it('reads a phrase the game wrapped onto two lines', () => {
    const read: OcrLine[] = [
      { text: 'Wild PIDGEY', box: { x: 0.05, y: 0.75, w: 0.4, h: 0.07 }, confidence: 0.9 },
      { text: 'appeared!', box: { x: 0.06, y: 0.84, w: 0.3, h: 0.07 }, confidence: 0.9 },
    ];
    expect(matchPhrase(phrase(wild), read, speciesIndex)).toEqual({ speciesId: 16 });
    // Lines in different columns stay apart.
    read[1] = { ...read[1], box: { ...read[1].box, x: 0.2 } };
    expect(matchPhrase(phrase(wild), read, speciesIndex)).toBeNull();
  });

  it('takes the first line that matches, and the leftmost species of it', () => {
    expect(species(wild, ['What will RED do?', 'Wild RATTATA appeared!', 'Wild PIDGEY appeared!'])).toEqual({
      speciesId: 19,
    });
  });

  it('backtracks through a long template with many ways to split the line', () => {
    // ABCDE can take ABCD alone (leaving E to {word}) or ABCD E joined: the line splits many ways.
    const template = 'ABCDE {word} '.repeat(15) + 'ZZZZZ';
    expect(template.length).toBe(200);
    const line = 'ABCD E '.repeat(15);
    expect(species(template, [line + 'Q'])).toBeNull();
    expect(species(template, [line + 'ZZZZ'])).toEqual({ speciesId: null });
  });
});
