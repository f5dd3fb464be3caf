import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// One page, one script module, one stylesheet and the font files, all embedded in the executable.
export default defineConfig({
  root: 'assets',
  base: '/',
  plugins: [react()],
  // The development server of the web layer.
  server: { host: 'localhost', port: 1420, strictPort: true },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
  test: {
    root: '.',
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**', '**/*.obs.test.ts'],
    environment: 'node',
    // Limits that hold on a machine whose every core is busy: integration tests start the stand-in
    // website and sign in, which takes a few seconds even on an idle machine.
    testTimeout: 30_000,
    hookTimeout: 60_000,
    setupFiles: ['shell/testSupport.ts'],
  },
});
