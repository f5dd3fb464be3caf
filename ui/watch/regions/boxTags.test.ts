import { describe, expect, it } from 'vitest';
import { placeTags, shinyTagRect, tagHeight, tagWidth, type Rect, type TagSpot } from './boxTags';
import type { Box } from '../../model/watchSettings';

// The picture as the watch setup shows a 16:9 source in the narrowest window.
const size = { width: 308, height: 173 };
const long = 'Battle text box, lower left';
const box = (x: number, y: number, w: number, h: number): Box => ({ x, y, w, h });
const rectOf = (s: TagSpot): Rect => ({ left: s.left, top: s.top, right: s.left + s.width, bottom: s.top + tagHeight });
const apart = (a: Rect, b: Rect) => a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;

/** Every tag inside the picture, clear of the others and of what was there already. */
function expectTidy(spots: (TagSpot | null)[], taken: Rect[] = []) {
  const rects = spots.filter((s) => s !== null).map(rectOf);
  for (const r of rects) {
    expect(r.left).toBeGreaterThanOrEqual(0);
    expect(r.top).toBeGreaterThanOrEqual(0);
    expect(r.right).toBeLessThanOrEqual(size.width);
    expect(r.bottom).toBeLessThanOrEqual(size.height);
  }
  const all = [...taken, ...rects];
  all.forEach((a, i) => all.slice(i + 1).forEach((b) => expect(apart(a, b), JSON.stringify([a, b])).toBe(true)));
}

describe('placeTags', () => {
  it('puts a tag above its box with the whole name, and none on a box without one', () => {
    const spots = placeTags(
      [
        { box: box(0.2, 0.5, 0.3, 0.2), text: 'Box 1' },
        { box: box(0, 0, 1, 1), text: null },
      ],
      size,
    );
    expect(spots[0]).toEqual({
      left: 0.2 * size.width,
      top: 0.5 * size.height - tagHeight,
      width: tagWidth('Box 1', size),
    });
    expect(spots[1]).toBeNull();
  });

  it.each([
    ['a box at the right border', [box(0.78, 0.5, 0.2, 0.2)]],
    ['a box at the top, with no room above it', [box(0.1, 0.02, 0.3, 0.2)]],
    ['a box at the bottom right corner', [box(0.85, 0.9, 0.15, 0.1)]],
    ['two boxes side by side', [box(0.05, 0.4, 0.2, 0.2), box(0.3, 0.4, 0.2, 0.2)]],
    ['three boxes in a row along the top', [box(0, 0, 0.3, 0.2), box(0.33, 0, 0.3, 0.2), box(0.66, 0, 0.34, 0.2)]],
    ['two boxes on top of each other', [box(0.1, 0.3, 0.5, 0.3), box(0.1, 0.3, 0.5, 0.3)]],
  ])('keeps long names inside the picture and apart: %s', (_, boxes) => {
    const spots = placeTags(
      boxes.map((b) => ({ box: b, text: long })),
      size,
    );
    expectTidy(spots);
    // Each still readable: at least a few characters before the ellipsis.
    for (const spot of spots) expect(spot!.width).toBeGreaterThanOrEqual(32);
  });

  it("ends a tag at its box's right edge near the picture's right border", () => {
    const [spot] = placeTags([{ box: box(0.7, 0.5, 0.28, 0.2), text: long }], size);
    expect(spot!.left + spot!.width).toBeCloseTo(0.98 * size.width);
    expect(spot!.width).toBe(tagWidth(long, size));
  });

  it('keeps clear of the shiny box\'s "✦", moving inside its box when the row above is taken', () => {
    const shiny = shinyTagRect(box(0.2, 0.2, 0.4, 0.3), size);
    // An encounter box right under the shiny box's top edge: above it is where the "✦" is.
    const encounter = box(0.35, 0.2 + tagHeight / size.height, 0.4, 0.3);
    const spots = placeTags([{ box: encounter, text: long }], size, [shiny]);
    expectTidy(spots, [shiny]);
    expect(spots[0]!.width).toBe(tagWidth(long, size));
  });

  it('cuts a name short only where no place has room for it whole', () => {
    // A picture too narrow for the whole name anywhere.
    const narrow = { width: 100, height: 60 };
    const [spot] = placeTags([{ box: box(0.1, 0.4, 0.5, 0.3), text: long }], narrow);
    expect(spot!.width).toBe(100 - 10);
    expect(tagWidth(long, narrow)).toBeGreaterThan(spot!.width);
  });
});
