// The web layer's folders are layered one way: a module may import from its own folder and from
// the folders below it (shell, base, cloud, obs, hunts, watch, overlays, app, from the bottom up).
// The app folder is the root that composes the features' screens; no folder is exempt. Test files
// may reach anything they set up.
import fs from 'node:fs';
import path from 'node:path';

const folderRank = { shell: 0, base: 1, cloud: 2, obs: 3, hunts: 4, watch: 5, overlays: 6, app: 7 };
const uiRoot = path.resolve(import.meta.dirname, '..');

const isTest = (file) => /\.(test|bench)\.tsx?$|\.testdata\.ts$|testSupport\.ts$|testSite\.ts$/.test(file);

function relative(file) {
  return path.relative(uiRoot, file).split(path.sep).join('/');
}

/** Where a module stands: its folder's rank, or null outside the layered folders. */
function rankOf(rel) {
  const folder = rel.split('/')[0];
  return folder in folderRank ? folderRank[folder] : null;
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
    const rank = rankOf(from);
    if (rank === null) return {};
    const check = (node) => {
      const source = node.source?.value;
      if (typeof source !== 'string' || !source.startsWith('.')) return;
      const target = resolveModule(file, source);
      if (!target) return;
      const to = relative(target);
      const targetRank = rankOf(to);
      if (targetRank === null || targetRank <= rank) return;
      context.report({ node, messageId: 'upward', data: { from, to } });
    };
    return { ImportDeclaration: check, ExportNamedDeclaration: check, ExportAllDeclaration: check };
  },
};

export const layers = { rules: { 'one-way': oneWay } };
