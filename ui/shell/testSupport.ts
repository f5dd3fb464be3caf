// Loaded before every test file. The screens' tests wait for what the page shows after the stand-in
// website answers; on a machine whose every core is busy that can take several seconds, so the
// waits of Testing Library (findBy…, waitFor) give it as long as the test's own limit allows.
import { configure } from '@testing-library/react';

configure({ asyncUtilTimeout: 15_000 });

// jsdom has no CSS.escape, which the date field's pop-up calendar uses; the web view has it.
if (typeof globalThis.CSS === 'undefined') (globalThis as { CSS?: unknown }).CSS = {};
const css = globalThis.CSS as { escape?: (text: string) => string };
css.escape ??= (text: string) => text.replace(/[^a-zA-Z0-9_-]/g, (c) => `\\${c}`);
