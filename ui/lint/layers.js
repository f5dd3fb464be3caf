// The web layer's feature folders are layered one way: a module may import from its own folder and
// from the folders below it (shell, app, cloud, hunts, watch, overlays, from the bottom up). Screens
// (.tsx modules) compose what several folders hold, so they may import from any folder; the root
// that mounts the screens sits above everything. Test files may reach anything they set up.
import fs from 'node:fs';
import path from 'node:path';

const folderRank = { shell: 0, app: 1, cloud: 2, hunts: 3, watch: 4, overlays: 5 };
// Modules that build on nothing of the app, though they live in a higher folder: the watch settings
// are part of every console record, which the hunts folder reads and keeps.
const baseModules = new Set(['watch/watchSettings.ts']);
const screenRank = 6;
const rootFiles = new Set(['app/main.tsx', 'app/App.tsx', 'app/MainView.tsx']);
const rootRank = 7;
const uiRoot = path.resolve(import.meta.dirname, '..');

const isTest = (file) => /\.(test|bench)\.tsx?$|\.testdata\.ts$|testSupport\.ts$|testSite\.ts$/.test(file);

function relative(file) {
  return path.relative(uiRoot, file).split(path.sep).join('/');
}

/** Where a module stands as an importer: its folder's rank, a screen's, or the root's. */
function importerRank(rel) {
  const folder = rel.split('/')[0];
  if (!(folder in folderRank)) return null;
  if (rootFiles.has(rel)) return rootRank;
  if (rel.endsWith('.tsx')) return screenRank;
  if (baseModules.has(rel)) return 0;
  return folderRank[folder];
}

/** Where a module stands as an import: its folder's rank, or the root's. */
function importedRank(rel) {
  const folder = rel.split('/')[0];
  if (!(folder in folderRank)) return null;
  if (rootFiles.has(rel)) return rootRank;
  if (baseModules.has(rel)) return 0;
  return folderRank[folder];
}

function resolveModule(from, source) {
  const base = path.resolve(path.dirname(from), source);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, path.join(base, 'index.ts')])
    if (fs.existsSync(candidate) && fs.statSync(candidate).isFile()) return candidate;
  return null;
}

const oneWay = {
  meta: {
    type: 'problem',
    messages: { upward: '{{from}} may not import {{to}}: a module imports only from its own folder and the folders below it.' },
    schema: [],
  },
  create(context) {
    const file = context.filename;
    if (isTest(file)) return {};
    const from = relative(file);
    const rank = importerRank(from);
    if (rank === null) return {};
    const check = (node) => {
      const source = node.source?.value;
      if (typeof source !== 'string' || !source.startsWith('.')) return;
      const target = resolveModule(file, source);
      if (!target) return;
      const to = relative(target);
      const targetRank = importedRank(to);
      if (targetRank === null || to.split('/')[0] === from.split('/')[0] || targetRank <= rank) return;
      context.report({ node, messageId: 'upward', data: { from, to } });
    };
    return { ImportDeclaration: check, ExportNamedDeclaration: check, ExportAllDeclaration: check };
  },
};

export const layers = { rules: { 'one-way': oneWay } };
