// A page loaded again after its process ended, or after the app started itself again: it comes
// back as the hunter left it (the user, auto counting, the timer, what the shiny alert learned),
// counts a press handed again once, and says how many presses made meanwhile were not kept.
import { describe, expect, it } from 'vitest';
import { memoryDisk } from '../base/settingsFile';
import { timerKey } from './countingPaths';
import { learnedKey, resumeKey, resumeTexts } from './pageResume';
import { appRig, firstRun, huntIds } from './testSupport';

const [A] = huntIds;
const U1 = 'user-1';

describe('a page loaded again after its process ended', () => {
  it.each([
    ['with its timer', { huntId: A, since: 1_700_000_000_000 }],
    ['with no timer running', null],
  ])('comes back as it was (%s): auto counting is on, and it says so once', async (_, timer) => {
    const disk = memoryDisk();
    await firstRun(disk);
    const r = await appRig({ disk, session: U1, prepare: (site) => site.addHunt(U1, A, { count: 3 }) });
    r.shell.emit('tray-action', 'auto');
    if (timer) r.shell.emit('tray-action', 'timer');
    await r.advance(5_000);
    r.core.stop();

    // A start of the app: auto counting off, no timer, no word.
    const started = await appRig({ disk, session: U1, prepare: (site) => site.addHunt(U1, A, { count: 3 }) });
    await started.advance(2_000);
    expect([started.core.state().autoOn, started.core.state().timer]).toEqual([false, null]);
    expect(started.core.state().notice).toBeNull();
    started.core.stop();

    // The same, as the page before it had left things, loaded again after a crash.
    await disk.set(resumeKey, { userId: U1, autoOn: true });
    await disk.set(timerKey(U1), timer);
    // The shell hands the word on as soon as the page listens, before it knows its user.
    const again = await appRig({
      disk,
      session: U1,
      prepare: (site) => site.addHunt(U1, A, { count: 3 }),
      held: [['page-restored', { reason: 'crashed' }]],
    });
    await again.advance(2_000);
    expect(again.core.state().autoOn).toBe(true);
    expect(again.core.state().timer?.huntId ?? null).toBe(timer && A);
    expect(again.shell.lastTray()).toMatchObject({ autoOn: true, timerRunning: timer !== null });
    expect(again.core.state().notice).toBe(resumeTexts.restored);
  });

  it('counts a press handed to it again once only, when the page before it had saved it', async () => {
    const disk = memoryDisk();
    await firstRun(disk);
    const r = await appRig({ disk, session: U1, prepare: (site) => site.addHunt(U1, A, { count: 3 }) });
    await r.advance(2_000);
    // Saved by this page, whose process then ends before the shell hears so.
    let dealt = false;
    void r.shell.emitDealt('tray-action', 'up', 'p-1').then(() => (dealt = true));
    await r.advance(0);
    expect(dealt).toBe(true);
    r.core.stop();

    const again = await appRig({ disk, session: U1, prepare: (site) => site.addHunt(U1, A, { count: 3 }) });
    again.shell.emit('page-restored', { reason: 'crashed' });
    await again.shell.emitDealt('tray-action', 'up', 'p-1');
    await again.shell.emitDealt('tray-action', 'up', 'p-2');
    await again.advance(3_000);
    expect(again.site.hunts[0].count).toBe(5);
  });

  it('says how many presses made while it was down were not kept, and that the rest are as left', async () => {
    const disk = memoryDisk();
    await firstRun(disk);
    const again = await appRig({
      disk,
      session: U1,
      prepare: (site) => site.addHunt(U1, A, { count: 3 }),
      held: [
        ['page-restored', { reason: 'crashed' }],
        ['presses-not-kept', { count: 72 }],
      ],
    });
    await again.advance(2_000);
    expect(again.core.state().notice).toBe(resumeTexts.restoredWithout(72));
    expect(resumeTexts.restoredWithout(72)).toContain('72 presses made meanwhile weren’t kept');
    // More are told later (presses held too long for a page that did not take them back).
    again.shell.emit('presses-not-kept', { count: 1 });
    expect(again.core.state().notice).toContain('73 presses');
    expect(resumeTexts.notKept(1)).toBe('1 press made meanwhile wasn’t kept, so count it again.');
    again.shell.emit('presses-not-kept', { count: 'x' });
    expect(again.core.state().notice).toContain('73 presses');
  });

  it('keeps what the shiny alert learned for the page after it, and hands it back only to a page loaded again', async () => {
    const disk = memoryDisk();
    const resume = memoryDisk();
    await firstRun(disk);
    const r = await appRig({ disk, resume, session: U1, prepare: (site) => site.addHunt(U1, A, { count: 3 }) });
    await r.advance(1_000);
    const learned = { c0ffee01: { key: 'k', models: [] } };
    r.auto.learned = learned;
    r.shell.emit('tray-action', 'auto');
    await r.advance(1_000);
    expect(await resume.get(learnedKey)).toEqual({ userId: U1, learned });
    r.core.stop();

    // A start of the app takes nothing back.
    const started = await appRig({ disk, resume, session: U1, prepare: (site) => site.addHunt(U1, A, { count: 3 }) });
    await started.advance(2_000);
    expect(started.auto.handedBack).toEqual([]);
    started.core.stop();
    await resume.set(learnedKey, { userId: U1, learned });

    const again = await appRig({
      disk,
      resume,
      session: U1,
      prepare: (site) => site.addHunt(U1, A, { count: 3 }),
      held: [['page-restored', { reason: 'crashed' }]],
    });
    await again.advance(2_000);
    expect(again.auto.handedBack).toEqual([learned]);
  });
});
