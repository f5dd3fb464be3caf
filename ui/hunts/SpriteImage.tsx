// A Pokémon's picture in a square of its size. A picture that fails to load is removed and the
// square stays empty for as long as this piece is shown, whatever Pokémon it is given next; a
// picture still loading shows nothing, so a missing one never appears as a broken image.
import { useState } from 'react';
import { spriteUrl } from './spriteUrl';

export interface SpriteImageProps {
  pokemonId: number;
  shiny: boolean;
  /** The side of the square, in points. */
  size: number;
}

export function SpriteImage({ pokemonId, shiny, size }: SpriteImageProps) {
  const [failed, setFailed] = useState(false);
  const [loaded, setLoaded] = useState<string | null>(null);
  const src = spriteUrl(pokemonId, shiny);
  return (
    <span className="sprite-image" style={{ width: size, height: size }}>
      {!failed && (
        <img
          key={src}
          src={src}
          alt=""
          width={size}
          height={size}
          draggable={false}
          className={loaded === src ? undefined : 'is-loading'}
          onLoad={() => setLoaded(src)}
          onError={() => setFailed(true)}
        />
      )}
    </span>
  );
}
