// The layer rule as ESLint runs it, on modules placed in the real folders (the modules they import
// are resolved on disk).
import path from 'node:path';
import { RuleTester } from 'eslint';
import { describe, it } from 'vitest';
import { layers } from './layers.js';

RuleTester.describe = describe;
RuleTester.it = it;

const ui = path.resolve(import.meta.dirname, '..');
const at = (file: string) => path.join(ui, file);
const tester = new RuleTester({ languageOptions: { ecmaVersion: 'latest', sourceType: 'module' } });

tester.run('layers/one-way', layers.rules['one-way'], {
  valid: [
    { filename: at('shell/loader.ts'), code: "export const load = () => import('./event');" },
    { filename: at('app/loader.ts'), code: "export const load = () => import('../shell/event');" },
    { filename: at('app/loader.ts'), code: 'export const load = () => import(`../overlays/ObsConnectionPanel`);' },
    { filename: at('hunts/testSupport.ts'), code: "import { App } from '../app/App';" },
    { filename: at('cloud/testSite.ts'), code: "export const load = () => import('../app/App');" },
    { filename: at('shell/loader.test.ts'), code: "export const load = (name) => import('../app/' + name);" },
  ],
  invalid: [
    {
      filename: at('shell/loader.ts'),
      code: "export const load = () => import('../app/App');",
      errors: [{ messageId: 'upward' }],
    },
    {
      filename: at('obs/loader.ts'),
      code: 'export const load = () => import(`../overlays/ObsConnectionPanel`);',
      errors: [{ messageId: 'upward' }],
    },
    {
      filename: at('shell/loader.ts'),
      code: "export const load = (name) => [import(name), import('../app/' + name), import(`../app/${name}`)];",
      errors: [{ messageId: 'computed' }, { messageId: 'computed' }, { messageId: 'computed' }],
    },
    // Names that merely end like the test helpers' are modules like any other.
    {
      filename: at('cloud/latestSite.ts'),
      code: "import { App } from '../app/App';",
      errors: [{ messageId: 'upward' }],
    },
    {
      filename: at('hunts/contestSupport.ts'),
      code: "export { App } from '../app/App';",
      errors: [{ messageId: 'upward' }],
    },
  ],
});
