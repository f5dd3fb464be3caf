// The bar at the top of every screen. The window has no title bar of its own, so this one moves
// the window: the bar and its title carry the drag-region attribute, the buttons inside do not.
import type { ReactNode } from 'react';
import { dragRegionAttribute } from '../shell/dragRegion';
import { classNames, titleBarClass } from './styles';

/** Spread on an element to make pressing and moving it drag the window. */
export const dragRegion = { [dragRegionAttribute]: '' } as const;

export interface TitleBarProps {
  /** The screen's title, shown first as plain text, so that it drags the window like the bar. */
  title?: string;
  /** Buttons and other controls, after the title. */
  children?: ReactNode;
  className?: string;
}

export function TitleBar({ title, children, className }: TitleBarProps) {
  return (
    <header className={classNames(titleBarClass, className)} {...dragRegion}>
      {title !== undefined && (
        <h1 className="ui-title-bar-title" {...dragRegion}>
          {title}
        </h1>
      )}
      {children}
    </header>
  );
}
