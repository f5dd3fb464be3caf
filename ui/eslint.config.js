// Lint rules of the web layer. The type-aware rules catch promises nobody waits for or handles (the
// engine, the queue and the screens are full of awaits); the import rules keep modules free of
// cycles and the feature folders layered one way.
import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';
import { importX } from 'eslint-plugin-import-x';
import { createTypeScriptImportResolver } from 'eslint-import-resolver-typescript';
import { layers } from './lint/layers.js';

// Every wait and repeat of the web layer goes through sharedClock, whose waits the tests' clock
// drives; only the clock itself starts page timers. Test files may (to let promises settle).
const pageTimers = ['setTimeout', 'setInterval'];
const waitOnTheClock = 'Wait on sharedClock (base/sharedClock.ts): after, every or wait.';

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**', 'lint/**', '*.config.*'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.ts', '**/*.tsx'],
    languageOptions: {
      parserOptions: { project: ['./tsconfig.test.json'], tsconfigRootDir: import.meta.dirname },
    },
    plugins: { 'react-hooks': reactHooks, 'import-x': importX, layers },
    settings: {
      'import-x/extensions': ['.ts', '.tsx'],
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
      'import-x/resolver-next': [createTypeScriptImportResolver({ project: `${import.meta.dirname}/tsconfig.test.json` })],
    },
    rules: {
      '@typescript-eslint/no-floating-promises': 'error',
      '@typescript-eslint/no-misused-promises': 'error',
      '@typescript-eslint/await-thenable': 'error',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      'import-x/no-cycle': ['error', { includeTypes: true }],
      'import-x/no-self-import': 'error',
      'layers/one-way': 'error',
    },
  },
  {
    files: ['**/*.ts', '**/*.tsx'],
    ignores: [
      'base/sharedClock.ts',
      '**/*.test.ts',
      '**/*.test.tsx',
      '**/*.bench.ts',
      '**/*.testdata.ts',
      '**/testSupport.ts',
      '**/testSite.ts',
    ],
    rules: {
      'no-restricted-globals': ['error', ...pageTimers.map((name) => ({ name, message: waitOnTheClock }))],
      'no-restricted-properties': [
        'error',
        ...['window', 'globalThis', 'self'].flatMap((object) =>
          pageTimers.map((property) => ({ object, property, message: waitOnTheClock })),
        ),
      ],
    },
  },
);
