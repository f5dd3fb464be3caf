// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { NoticeBanner, NoticeContext } from './NoticeBanner';

afterEach(cleanup);

// The part of the application state the banner reads, with a way to set a new notice.
function WithNotice({ first }: { first: string | null }) {
  const [notice, setNotice] = useState(first);
  return (
    <NoticeContext.Provider value={{ notice, dismissNotice: () => setNotice(null) }}>
      <NoticeBanner />
      <button type="button" onClick={() => setNotice('Counts are saved again.')}>
        new notice
      </button>
    </NoticeContext.Provider>
  );
}

describe('NoticeBanner', () => {
  it('shows nothing without a notice', () => {
    const { container } = render(<NoticeBanner />);
    expect(container.innerHTML).toBe('');
    render(<WithNotice first={null} />);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('disappears as soon as × is pressed and shows again for a new notice', () => {
    render(<WithNotice first="You're offline. Counts will be sent when you're back." />);
    expect(screen.getByRole('status').textContent).toContain("You're offline.");
    const dismiss = screen.getByRole('button', { name: 'Dismiss' });
    expect(dismiss.textContent).toBe('×');
    fireEvent.click(dismiss);
    expect(screen.queryByRole('status')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'new notice' }));
    expect(screen.getByRole('status').textContent).toContain('Counts are saved again.');
  });

  it('shows a notice as text, never as markup', () => {
    render(<WithNotice first={'<img src=x onerror="alert(1)"> <b>bold</b>'} />);
    const banner = screen.getByRole('status');
    expect(banner.querySelector('img, b')).toBeNull();
    expect(banner.textContent).toContain('<b>bold</b>');
  });
});
