// The odds catalogue in one place: formulas, the catalogue reader, the arithmetic and the choices
// of the new-hunt screen.
export * from './oddsFormula';
export * from './oddsCatalogue';
export * from './oddsArithmetic';
export * from './oddsChoices';
