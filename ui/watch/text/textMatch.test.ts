import { describe, expect, it } from 'vitest';
import { candidateTexts, editDistance, editDistanceWithin, nameKey, normaliseText, type OcrLine } from './textMatch';

const line = (text: string, x: number, y: number, h = 0.05, w = 0.3): OcrLine => ({
  text,
  box: { x, y, w, h },
  confidence: 0.9,
});

describe('normaliseText', () => {
  it.each([
    ['  wild  pidgey  ', 'WILD PIDGEY'],
    ['Pokémon', 'POKEMON'],
    ['straße', 'STRASSE'],
    ['Wild\nPIDGEY', 'WILDPIDGEY'],
    ['tab\tbed', 'TABBED'],
    ['Farfetch’d', 'FARFETCHD'],
    ["Farfetch'd", "FARFETCH'D"],
    ['Nidoran♀ Lv5', 'NIDORAN LV5'],
    ['Ｐｉｋａｃｈｕ！', 'PIKACHU!'],
    ['What will RED do?', 'WHAT WILL RED DO?'],
    ['Mr. Mime, Ho-Oh; Type: Null', 'MR. MIME, HO-OH TYPE NULL'],
    // Cyrillic and Greek look-alikes, capital and small, read as Latin capitals.
    ['\u0420I\u041A\u0410\u0421\u041DU', 'PIKACHU'],
    ['\u0440ik\u0430\u0441\u043Du', 'PIKACHU'],
    ['\u0396\u0399\u039D\u0395', 'ZINE'],
    ['Flabébé', 'FLABEBE'],
    ['♀ ♂ ★', ''],
  ])('%j becomes %j', (text, normalised) => {
    expect(normaliseText(text)).toBe(normalised);
  });

  it('keys keep only letters and digits', () => {
    expect(nameKey('Type: Null')).toBe('TYPENULL');
    expect(nameKey("  farfetch'd! ")).toBe('FARFETCHD');
    expect(nameKey('Porygon 2')).toBe('PORYGON2');
  });
});

describe('candidateTexts', () => {
  it('tries each line first, then a line joined with the one stacked just below it', () => {
    expect(candidateTexts([line('Tapu', 0.1, 0.1), line('Koko', 0.12, 0.16)])).toEqual(['TAPU', 'KOKO', 'TAPU KOKO']);
    // Given bottom line first, the pair is still read top to bottom.
    expect(candidateTexts([line('Koko', 0.12, 0.16), line('Tapu', 0.1, 0.1)])).toEqual(['KOKO', 'TAPU', 'TAPU KOKO']);
  });

  it.each([
    ['left edges 0.05 apart', line('KOKO', 0.15, 0.16)],
    ['a gap of more than 1.5 line heights', line('KOKO', 0.1, 0.1 + 0.05 + 0.08)],
    ['the same top', line('KOKO', 0.1, 0.1)],
  ])('does not join lines with %s', (_, second) => {
    expect(candidateTexts([line('TAPU', 0.1, 0.1), second])).toEqual(['TAPU', 'KOKO']);
  });

  it('joins at the limits: edges exactly 0.03 apart, and overlapping lines', () => {
    expect(candidateTexts([line('A1', 0.1, 0.1), line('B1', 0.13, 0.17)])).toContain('A1 B1');
    expect(candidateTexts([line('A2', 0.1, 0.1), line('B2', 0.1, 0.12)])).toContain('A2 B2');
  });

  it('joins only pairs, never three lines', () => {
    const texts = candidateTexts([line('ONE', 0.1, 0.1), line('TWO', 0.1, 0.16), line('THREE', 0.1, 0.22)]);
    expect(texts).toEqual(['ONE', 'TWO', 'THREE', 'ONE TWO', 'ONE THREE', 'TWO THREE']);
  });

  it('drops texts that normalise to nothing, single or joined', () => {
    expect(candidateTexts([line('♀', 0.1, 0.1), line('★', 0.1, 0.16), line('LV5', 0.5, 0.1)])).toEqual(['LV5']);
  });
});

describe('editDistance', () => {
  it.each([
    ['', '', 0],
    ['ABC', '', 3],
    ['', 'ABC', 3],
    ['KITTEN', 'SITTING', 3],
    ['PIDGEY', 'PIDGEY', 0],
    ['LATIUS', 'LATIAS', 1],
    ['APPEERED', 'APPEARED', 1],
    ['PRESSSTART', 'PRESS START', 1],
  ])('%j to %j is %i', (a, b, d) => {
    expect(editDistance(a, b)).toBe(d);
    expect(editDistance(b, a)).toBe(d);
  });

  it('the bounded form agrees with the full one up to its limit', () => {
    const words = [
      'PIDGEY',
      'PIDGEOT',
      'PIDGEOTTO',
      'RATTATA',
      'RATICATE',
      'MEW',
      'MEWTWO',
      'MUK',
      'ABRA',
      'ABRAS',
      'BULBASAURXX',
      '',
    ];
    for (const a of words) {
      for (const b of words) {
        for (const limit of [0, 1, 2, 3]) {
          const full = editDistance(a, b);
          const bounded = editDistanceWithin(a, b, limit);
          if (full <= limit) expect(bounded).toBe(full);
          else expect(bounded).toBeGreaterThan(limit);
        }
      }
    }
  });
});
