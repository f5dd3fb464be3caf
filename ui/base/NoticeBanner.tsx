// The application state's notice, in a strip right below a screen's title bar, until the user
// dismisses it. The notice can hold a server's message, so it is always shown as text.
import { createContext, useContext } from 'react';

/** What the banner needs of the application state. */
export interface NoticeSource {
  notice: string | null;
  dismissNotice: () => void;
}

const noNotice: NoticeSource = { notice: null, dismissNotice: () => {} };

/**
 * Where `NoticeBanner` finds the notice. The application state provides it; without a provider
 * there is never a notice.
 */
export const NoticeContext = createContext<NoticeSource>(noNotice);

export function NoticeBanner() {
  const { notice, dismissNotice } = useContext(NoticeContext);
  if (notice === null) return null;
  return (
    <div className="notice-banner" role="status">
      <p className="notice-banner-text">{notice}</p>
      <button type="button" className="notice-banner-dismiss" aria-label="Dismiss" onClick={dismissNotice}>
        ×
      </button>
    </div>
  );
}
