// Sign-in by deep link: the e-mailed link velmora://auth/callback?code=… and the return from the
// browser sign-in, velmora://auth/connect?code=…&state=…. Links are handled one after another,
// each at most once per run, whether the app was started with them or they came later.
import type { BrowserSignIn } from '../cloud/authFacade';
import { parseCallbackLink } from '../cloud/signInLinks';
import type { Core } from './corePorts';

export const linkTexts = {
  noBrowser: (siteUrl: string) =>
    `Couldn't open your browser. Go to ${siteUrl}/desktop and try again, or use an email code.`,
} as const;

const connectPrefix = 'velmora://auth/connect';

export class LinkSignIn {
  private readonly handledLinks = new Set<string>();
  /** The browser sign-in waiting for its link; it lasts until its link succeeds or it is cancelled. */
  private pendingBrowserSignIn: BrowserSignIn | null = null;
  private line: Promise<void> = Promise.resolve();

  constructor(private readonly core: Core) {}

  open(urls: readonly unknown[]): void {
    for (const url of urls) {
      if (typeof url !== 'string') continue;
      this.line = this.line.then(() => this.openOne(url)).catch(() => {});
    }
  }

  private async openOne(url: string): Promise<void> {
    const { auth, shell } = this.core.deps;
    if (this.handledLinks.has(url)) return;
    if (url.startsWith(connectPrefix)) {
      this.handledLinks.add(url);
      shell.setFocus().catch(() => {});
      const result = await auth.finishBrowserSignIn(url, this.pendingBrowserSignIn);
      if (result === null) this.pendingBrowserSignIn = null;
      this.core.commit({ waitingForBrowser: false, notice: result });
      return;
    }
    if (!parseCallbackLink(url)) return;
    this.handledLinks.add(url);
    this.core.commit({ notice: await auth.finishLink(url) });
  }

  async signInWithBrowser(): Promise<void> {
    const { deps } = this.core;
    this.core.commit({ notice: null });
    try {
      this.pendingBrowserSignIn = await deps.startBrowserSignIn(deps.siteUrl, deps.shell.openUrl);
      this.core.commit({ waitingForBrowser: true });
    } catch {
      this.core.commit({ notice: linkTexts.noBrowser(deps.siteUrl) });
    }
  }

  cancelBrowserSignIn(): void {
    this.pendingBrowserSignIn = null;
    this.core.commit({ waitingForBrowser: false });
  }
}
