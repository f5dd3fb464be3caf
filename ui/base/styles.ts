// The named styles that every screen applies. The rules themselves live in assets/styles.css;
// these are the class names, so a screen never spells one by hand.

/** Small labels and headings: monospace, 11 px, upper case, muted. */
export const labelClass = 'ui-label';

/** Single-line text fields. */
export const inputClass = 'ui-input';

/** The main action of a screen, in the accent colour. */
export const primaryButtonClass = 'ui-primary-button';

/** Every other action: an outlined button. */
export const secondaryButtonClass = 'ui-secondary-button';

/** Text-only actions, underlined on hover. */
export const linkButtonClass = 'ui-link-button';

/**
 * The top bar of every screen: 44 px high, leaving 76 px on the left for the window's buttons.
 * A bar must also carry the drag-region attribute; `TitleBar` does both.
 */
export const titleBarClass = 'ui-title-bar';

/** Joins class names, leaving out the empty ones. */
export function classNames(...names: (string | false | null | undefined)[]): string {
  return names.filter(Boolean).join(' ');
}
