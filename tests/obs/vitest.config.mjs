// The web layer's tests that need a real OBS Studio (`*.obs.test.ts`); run them through
// tests/obs/run-tests, which starts OBS for them. The everyday run leaves them out.
import { fileURLToPath } from 'node:url';

const ui = fileURLToPath(new URL('../../ui', import.meta.url));

export default {
  root: ui,
  test: {
    root: ui,
    include: ['**/*.obs.test.ts'],
    exclude: ['node_modules/**'],
    environment: 'node',
    testTimeout: 30_000,
  },
};
