import { describe, expect, it } from 'vitest';
import type { Hunt } from '../../model/huntRecords';
import { readingProfileFor, type GameReadingProfile } from '../text/profiles';
import {
  cannotReadHunt,
  keepableTemplate,
  phraseList,
  phraseTag,
  recommendedPhrase,
  speciesName,
  taughtPhrase,
  templateLabel,
  withTaughtPhrase,
} from './ReadScreenPhrases';
import type { Phrase } from '../../model/watchSettings';

const frlg = readingProfileFor('firered-leafgreen')!;

describe('templateLabel', () => {
  it.each([
    ['Wild {pokemon} appeared!', 'Wild [Pokémon] appeared!'],
    ['{word} received the {pokemon}', '… received the [Pokémon]'],
    ['PRESS START', 'Press start'],
    ['WILD {pokemon} APPEARED', 'Wild [Pokémon] appeared'],
    ['{n} EXP. POINTS', '# exp. points'],
    ['what will {word} do', 'What will … do'],
    ['WILD {Pokemon} APPEARED', 'WILD {Pokemon} APPEARED'],
    ['Wild {pokemon}! appeared', 'Wild {pokemon}! appeared'],
    ['', ''],
  ])('%j shows as %j', (template, shown) => {
    expect(templateLabel(template)).toBe(shown);
  });
});

describe('recommendedPhrase', () => {
  it.each([
    ['a gift form gets the gift phrase', 1, 'frlg-gift'],
    ['any other form gets the wild phrase', 16, 'frlg-wild'],
  ])('%s', (_, formId, id) => {
    expect(recommendedPhrase(frlg, formId)?.id).toBe(id);
  });

  it('falls back on the first phrase that is not a reset phrase, else none', () => {
    const only = (phrases: Phrase[]): GameReadingProfile => ({ ...frlg, phrases });
    const reset = frlg.phrases.find((p) => p.kind === 'reset')!;
    const gift = frlg.phrases.find((p) => p.kind === 'gift')!;
    expect(recommendedPhrase(only([reset, gift]), 16)).toBe(gift);
    expect(recommendedPhrase(only([reset]), 16)).toBeNull();
  });
});

describe('the phrase list', () => {
  const taught: Phrase = { id: 'taught-1a2b3c4d', kind: 'wild', template: 'A wild {pokemon} draws near' };
  it('gives the game phrases, then the taught ones, then the reset phrases, each with its tag', () => {
    const list = phraseList(frlg, [taught]);
    const recommended = recommendedPhrase(frlg, 1);
    expect(list.map((p) => [templateLabel(p.template), phraseTag(p, recommended)])).toEqual([
      ['Wild [Pokémon] appeared!', 'wild'],
      ['… received the [Pokémon]', 'recommended'],
      ['A wild [Pokémon] draws near', 'taught'],
      ['Press start', 'reset'],
    ]);
    expect(phraseList(null, [taught])).toEqual([taught]);
  });
});

describe('taught phrases', () => {
  const phrase = (n: number, template = `LINE ${n} {pokemon}`) => ({
    id: `taught-0000000${n % 10}`,
    kind: 'wild' as const,
    template,
  });

  it('keeps one phrase per template, the newer, at the end of the list', () => {
    const taught = { 'firered-leafgreen': [phrase(1, 'A {pokemon}'), phrase(2)], 'red-blue': [phrase(3)] };
    const newer = taughtPhrase('A {pokemon}', 'abcdef12-3456-4789-8abc-def012345678');
    const next = withTaughtPhrase(taught, 'firered-leafgreen', newer);
    expect(next['firered-leafgreen']).toEqual([
      phrase(2),
      { id: 'taught-abcdef12', kind: 'wild', template: 'A {pokemon}' },
    ]);
    expect(next['red-blue']).toBe(taught['red-blue']);
  });

  it('keeps the last 10 of a game: an eleventh pushes out the oldest', () => {
    const ten = Array.from({ length: 10 }, (_, n) => phrase(n));
    const next = withTaughtPhrase({ 'firered-leafgreen': ten }, 'firered-leafgreen', phrase(10));
    expect(next['firered-leafgreen'].map((p) => p.template)).toEqual(
      [...ten.slice(1), phrase(10)].map((p) => p.template),
    );
  });

  it('starts a game’s list even when its slug names an object member', () => {
    expect(withTaughtPhrase({}, 'constructor', phrase(1)).constructor).toEqual([phrase(1)]);
  });

  it('refuses a template the settings file would not read back', () => {
    expect(keepableTemplate('WILD {pokemon} APPEARED')).toBe(true);
    expect(keepableTemplate('A '.repeat(101))).toBe(false);
  });
});

describe('reading a hunt', () => {
  const hunt = (formName: string, speciesSlug: string) => ({ label: { formName, speciesSlug } }) as Hunt;
  it.each([
    ['Nidoran♀', 'nidoran-f', true],
    ['Nidoran♂', 'nidoran-m', true],
    ['Nidoran', 'nidoran-m', true],
    ['Pidgey', 'pidgey', false],
  ])('%s (%s) cannot be read: %s', (formName, slug, refused) => {
    expect(cannotReadHunt(hunt(formName, slug))).toBe(refused);
  });

  it('names species by id, and none for no id or an unknown one', () => {
    expect([speciesName(16), speciesName(null), speciesName(99999)]).toEqual(['Pidgey', null, null]);
  });
});
