// Where a Pokémon's picture lives in the public sprite store.
import { assetBaseUrl } from '../cloud/buildSettings';

/** The address of the picture of Pokémon number `pokemonId`, its shiny colours when `shiny`. */
export function spriteUrl(pokemonId: number, shiny: boolean): string {
  return `${assetBaseUrl}/sprites/pokemon/${shiny ? 'shiny/' : ''}${pokemonId}.png`;
}
