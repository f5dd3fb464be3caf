// Small shiny methods for the odds tests, built from a stored formula as the catalogue holds it.
import { readOddsFormula } from './oddsFormula';
import type { ShinyMethod } from './oddsCatalogue';

export function method(
  slug: string,
  storedFormula: unknown,
  fields: Partial<Omit<ShinyMethod, 'slug' | 'formula'>> = {},
): ShinyMethod {
  const formula = readOddsFormula(storedFormula);
  if (!formula) throw new Error(`bad test formula for ${slug}`);
  return {
    slug,
    name: fields.name ?? slug,
    appliesTo: ['wild'],
    formula,
    isModifier: false,
    stacksWith: [],
    locationMatch: null,
    howMatch: [],
    scope: null,
    note: null,
    sourceUrl: null,
    verifiedAt: null,
    ...fields,
  };
}

export const modifier = (
  slug: string,
  storedFormula: unknown,
  fields: Partial<Omit<ShinyMethod, 'slug' | 'formula'>> = {},
) => method(slug, storedFormula, { isModifier: true, ...fields });

/** The Shiny Charm: two extra rolls in the wild, for statics and, as a base line, none for eggs. */
export const charm = modifier(
  'shiny-charm',
  { kind: 'rolls', extraRolls: 2, baseRolls: { egg: 0 } },
  { name: 'Shiny Charm', appliesTo: ['wild', 'static', 'egg'] },
);

/** A lure: one extra roll in the wild. */
export const lure = modifier('lure', { kind: 'rolls', extraRolls: 1 }, { name: 'Lure', appliesTo: ['wild'] });

/** A modifier with a fixed formula: it never adds rolls. */
export const ribbon = modifier('ribbon', { kind: 'fixed', denominator: 100 }, { name: 'Ribbon', appliesTo: ['wild'] });
