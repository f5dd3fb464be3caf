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
    // The watch folder's jobs: down to the floors below, and within a job folder.
    {
      filename: at('watch/engine/loader.ts'),
      code: "import '../capture/captureClient'; import '../text/textMatch'; import '../../model/consoles'; import './autoCounts';",
    },
    {
      filename: at('watch/capture/loader.ts'),
      code: "import '../regions/regionMatching'; import '../../hunts/appState';",
    },
    { filename: at('hunts/loader.ts'), code: "import '../model/watchSettings'; import '../obs/obsConnection';" },
  ],
  invalid: [
    { filename: at('model/loader.ts'), code: "import '../hunts/appState';", errors: [{ messageId: 'upward' }] },
    { filename: at('hunts/loader.ts'), code: "import '../watch/text/textMatch';", errors: [{ messageId: 'upward' }] },
    {
      filename: at('watch/capture/loader.ts'),
      code: "import '../engine/autoCounter';",
      errors: [{ messageId: 'upward' }],
    },
    // Neighbours on one floor stand apart, both ways.
    {
      filename: at('watch/text/loader.ts'),
      code: "import '../regions/regionMatching';",
      errors: [{ messageId: 'sideways' }],
    },
    {
      filename: at('watch/engine/loader.ts'),
      code: "import '../setup/setupTexts';",
      errors: [{ messageId: 'sideways' }],
    },
    // A module beside the job folders stands on no floor.
    { filename: at('watch/loose.ts'), code: 'export const x = 1;', errors: [{ messageId: 'unplaced' }] },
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
