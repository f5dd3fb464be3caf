// Where the boxes' name tags go on the watch picture: each inside the picture, clear of the other
// tags and of the shiny box's "✦", and as wide as its name where there is room (a name that still
// does not fit ends in an ellipsis). A tag sits above its box where the whole name fits, else inside
// the box's top, else below it; it starts at the box's left edge, or ends at its right edge when the
// box is near the picture's right border.
import type { Box } from '../../model/watchSettings';

/** A rectangle on the shown picture, in CSS pixels from its top left corner. */
export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface PictureSize {
  width: number;
  height: number;
}

/** Where one tag goes: its top left corner and the most it may be wide, in CSS pixels. */
export interface TagSpot {
  left: number;
  top: number;
  width: number;
}

/** A tag's height: one line of 10 px type. */
export const tagHeight = 14;
/** The tag's type is monospaced: each character takes a little over 0.6 of its 10 px. */
const charWidth = 6.3;
const tagPadding = 8;
/** The widest a tag grows, however long the name: 120 px, or more of a large picture. */
const widestTag = (size: PictureSize) => Math.max(120, 0.6 * size.width);
/** Narrower than three characters and an ellipsis, a tag is not worth reading. */
const readableTag = 4 * charWidth + tagPadding;
/** Room kept between two tags side by side. */
const tagGap = 2;
/** The "✦" at the shiny box's top right corner, inside its 2 px border. */
const shinyTagSize = { width: 16, height: 14 };
const markBorder = 2;

/** How wide a tag would be with its whole name, on a picture of this size. */
export function tagWidth(text: string, size: PictureSize): number {
  return Math.min(widestTag(size), Math.ceil([...text].length * charWidth) + tagPadding);
}

function boxRect(box: Box, size: PictureSize): Rect {
  return {
    left: box.x * size.width,
    top: box.y * size.height,
    right: (box.x + box.w) * size.width,
    bottom: (box.y + box.h) * size.height,
  };
}

/** Where the shiny box's "✦" is drawn: inside the box's border, at its top right. */
export function shinyTagRect(box: Box, size: PictureSize): Rect {
  const { top, right } = boxRect(box, size);
  return {
    left: right - markBorder - shinyTagSize.width,
    top: top + markBorder,
    right: right - markBorder,
    bottom: top + markBorder + shinyTagSize.height,
  };
}

type Anchor = 'start' | 'end';

/** The room for a tag in a row, from the box's left edge rightwards or from its right edge leftwards. */
function roomIn(top: number, anchor: Anchor, box: Rect, size: PictureSize, taken: readonly Rect[]) {
  const inRow = taken.filter((r) => r.top < top + tagHeight && r.bottom > top);
  if (anchor === 'start') {
    const from = Math.max(0, box.left);
    let to = size.width;
    for (const r of inRow) {
      if (r.left <= from && r.right > from) return { left: from, room: 0 };
      if (r.left > from) to = Math.min(to, r.left - tagGap);
    }
    return { left: from, room: Math.max(0, to - from) };
  }
  const to = Math.min(size.width, box.right);
  let from = 0;
  for (const r of inRow) {
    if (r.left < to && r.right >= to) return { left: to, room: 0 };
    if (r.right < to) from = Math.max(from, r.right + tagGap);
  }
  return { left: from, room: Math.max(0, to - from) };
}

/**
 * Places the tags of `boxes` in order (null for a box without a tag), keeping clear of `taken` (the
 * shiny box's "✦") and of the tags placed before. A box without a tag gets null.
 */
export function placeTags(
  boxes: readonly { box: Box; text: string | null }[],
  size: PictureSize,
  taken: readonly Rect[] = [],
): (TagSpot | null)[] {
  const placed: Rect[] = [...taken];
  const lowest = Math.max(0, size.height - tagHeight);
  return boxes.map(({ box, text }) => {
    if (text === null || size.width <= 0 || size.height <= 0) return null;
    const rect = boxRect(box, size);
    const wanted = tagWidth(text, size);
    const rows = [rect.top - tagHeight, rect.top, rect.bottom].filter((top) => top >= 0 && top <= lowest);
    if (rows.length === 0) rows.push(Math.min(lowest, Math.max(0, rect.top)));
    // Near the right border the tag ends at the box's right edge, so it stays inside the picture.
    const roomRight = size.width - rect.left;
    const anchors: Anchor[] = roomRight >= wanted || roomRight >= rect.right ? ['start', 'end'] : ['end', 'start'];
    const spots = rows.flatMap((top) =>
      anchors.map((anchor) => {
        const { left, room } = roomIn(top, anchor, rect, size, placed);
        const width = Math.min(wanted, room);
        return { left: anchor === 'start' ? left : left + room - width, top, width };
      }),
    );
    // The first place with room for the whole name, else the first where it can be read, else the widest.
    const spot =
      spots.find((s) => s.width >= wanted) ??
      spots.find((s) => s.width >= readableTag) ??
      spots.reduce((widest, s) => (s.width > widest.width ? s : widest));
    placed.push({ left: spot.left, top: spot.top, right: spot.left + spot.width, bottom: spot.top + tagHeight });
    return spot;
  });
}
