// What the sign-in screen needs of the application state: starting and cancelling the browser
// sign-in, and whether the app waits for the browser to come back. The application state provides it.
import { createContext, useContext } from 'react';

export interface BrowserSignIn {
  signInWithBrowser: () => void;
  waitingForBrowser: boolean;
  cancelBrowserSignIn: () => void;
}

export const BrowserSignInContext = createContext<BrowserSignIn | null>(null);

export function useBrowserSignIn(): BrowserSignIn {
  const value = useContext(BrowserSignInContext);
  if (!value) throw new Error('useBrowserSignIn outside AppStateProvider');
  return value;
}
