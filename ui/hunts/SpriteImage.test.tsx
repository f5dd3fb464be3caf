// @vitest-environment jsdom
import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { SpriteImage } from './SpriteImage';
import { spriteUrl } from './spriteUrl';

afterEach(cleanup);

function shown(container: HTMLElement) {
  const square = container.firstElementChild as HTMLElement;
  return { square, img: square.querySelector('img') };
}

describe('SpriteImage', () => {
  it('shows the picture at its size, without alternative text, not draggable, once it has loaded', () => {
    const { container } = render(<SpriteImage pokemonId={25} shiny size={40} />);
    const { square, img } = shown(container);
    expect([square.style.width, square.style.height]).toEqual(['40px', '40px']);
    expect(img!.getAttribute('src')).toBe(spriteUrl(25, true));
    expect(img!.getAttribute('alt')).toBe('');
    expect(img!.getAttribute('draggable')).toBe('false');
    expect([img!.width, img!.height]).toEqual([40, 40]);
    // Hidden while it loads, so a picture that never comes never shows as a broken image.
    expect(img!.classList.contains('is-loading')).toBe(true);
    fireEvent.load(img!);
    expect(img!.classList.contains('is-loading')).toBe(false);
  });

  it('leaves an empty square of its size when the picture fails, even for the next Pokémon', () => {
    const { container, rerender } = render(<SpriteImage pokemonId={99999} shiny={false} size={64} />);
    fireEvent.error(shown(container).img!);
    expect(shown(container).img).toBeNull();
    expect(shown(container).square.style.width).toBe('64px');
    rerender(<SpriteImage pokemonId={25} shiny={false} size={64} />);
    expect(shown(container).img).toBeNull();
    expect(shown(container).square.style.height).toBe('64px');
  });

  it('hides a new picture until it has loaded when given another Pokémon', () => {
    const { container, rerender } = render(<SpriteImage pokemonId={1} shiny={false} size={40} />);
    fireEvent.load(shown(container).img!);
    rerender(<SpriteImage pokemonId={4} shiny={false} size={40} />);
    const { img } = shown(container);
    expect(img!.getAttribute('src')).toBe(spriteUrl(4, false));
    expect(img!.classList.contains('is-loading')).toBe(true);
  });
});
