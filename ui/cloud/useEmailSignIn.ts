// The state of the sign-in screen's email way: whether it is chosen, the address the code went to,
// the fields, the request in flight and the problem shown; and its steps.
import { useRef, useState, type FormEvent } from 'react';
import { getAuthFacade, normaliseEmail, type AuthFacade } from './authFacade';
import { signInTexts } from './sessionStore';

/** Shown when a request fails without a text of its own. */
export const requestFailedText = "Velmora couldn't use the system keyring. Unlock it, then try again.";

/** The problem to show for a request that failed outright: its own text when it has one. */
function failureText(e: unknown): string {
  if (typeof e === 'string' && e.trim() !== '') return e;
  if (e instanceof Error && e.message.trim() !== '') return e.message;
  return requestFailedText;
}

/**
 * The answer of a sign-in request, or the problem to show when it failed outright (the keyring
 * refused, or did not answer in time).
 */
async function settled(request: Promise<string | null>): Promise<string | null> {
  try {
    return await request;
  } catch (e) {
    return failureText(e);
  }
}

export type SignInCalls = Pick<AuthFacade, 'sendSignInEmail' | 'verifyCode'>;

/** The two requests of the email way: sending the code to an address, and checking the code typed. */
function useEmailRequests(auth: SignInCalls | undefined) {
  const [sentTo, setSentTo] = useState<string | null>(null);
  const [address, setAddress] = useState('');
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  // Each request and each change of step moves this on; an answer counts only while it is the
  // latest, so an answer that arrives after the user left its step changes nothing.
  const attempt = useRef(0);
  const facade = () => auth ?? getAuthFacade();

  async function sendCode(e: FormEvent) {
    e.preventDefault();
    if (busy) return;
    const email = normaliseEmail(address);
    if (email === null) {
      setProblem(signInTexts.checkEmail);
      return;
    }
    const mine = ++attempt.current;
    setBusy(true);
    setProblem(null);
    const answer = await settled(facade().sendSignInEmail(email));
    if (mine !== attempt.current) return;
    setBusy(false);
    if (answer !== null) setProblem(answer);
    else setSentTo(email);
  }

  async function checkCode(e: FormEvent) {
    e.preventDefault();
    if (busy || sentTo === null) return;
    const mine = ++attempt.current;
    setBusy(true);
    setProblem(null);
    const answer = await settled(facade().verifyCode(sentTo, code));
    if (mine !== attempt.current) return;
    setBusy(false);
    setProblem(answer);
  }

  const fields = { address, setAddress, code, setCode, sentTo, setSentTo };
  return { ...fields, busy, setBusy, problem, setProblem, attempt, sendCode, checkCode };
}

/** The email way of signing in, and the moves between it and the browser's. */
export function useEmailSignIn(auth: SignInCalls | undefined, cancelBrowserSignIn: () => void) {
  const [emailMode, setEmailMode] = useState(false);
  const requests = useEmailRequests(auth);
  const { setBusy, setProblem } = requests;
  const leaveStep = () => {
    requests.attempt.current += 1;
    setBusy(false);
  };

  // A step's failure the request did not answer still ends the wait and shows.
  const failed = (e: unknown) => {
    setBusy(false);
    setProblem(failureText(e));
  };

  function switchToEmail() {
    cancelBrowserSignIn();
    leaveStep();
    setEmailMode(true);
  }

  function switchToBrowser() {
    leaveStep();
    setEmailMode(false);
  }

  function differentEmail() {
    leaveStep();
    requests.setSentTo(null);
    requests.setCode('');
    setProblem(null);
  }

  return { ...requests, emailMode, failed, switchToEmail, switchToBrowser, differentEmail };
}

export type EmailSignIn = ReturnType<typeof useEmailSignIn>;
