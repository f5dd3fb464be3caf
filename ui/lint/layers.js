// The web layer's folders are layered one way: a module may import from its own folder and from
// the folders below it (shell, base, cloud, obs, hunts, watch, overlays, app, from the bottom up).
// The app folder is the root that composes the features' screens; no folder is exempt. Static and
// dynamic imports alike (a dynamic import must name its module in the code). Test files may reach
// anything they set up.
import fs from 'node:fs';
import path from 'node:path';

const folderRank = { shell: 0, base: 1, cloud: 2, obs: 3, hunts: 4, watch: 5, overlays: 6, app: 7 };
const uiRoot = path.resolve(import.meta.dirname, '..');

// Test files by the names the type checker leaves out of the app (tsconfig.json): the whole file
// name for the shared helpers, so that latestSite.ts, say, is checked as any module is.
const isTest = (file) => /\.(test|bench)\.tsx?$|\.testdata\.ts$|(^|[\\/])(testSupport|testSite)\.ts$/.test(file);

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
    messages: {
      upward: '{{from}} may not import {{to}}: a module imports only from its own folder and the folders below it.',
      computed: '{{from}} imports a module named at run time, whose folder cannot be checked: name it in the code.',
    },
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
      if (typeof source !== 'string') return;
      checkSource(node, source);
    };
    const checkSource = (node, source) => {
      if (!source.startsWith('.')) return;
      const target = resolveModule(file, source);
      if (!target) return;
      const to = relative(target);
      const targetRank = rankOf(to);
      if (targetRank === null || targetRank <= rank) return;
      context.report({ node, messageId: 'upward', data: { from, to } });
    };
    // import('...'): by a plain text or a template without parts; any other name is refused.
    const checkDynamic = (node) => {
      const source = node.source;
      if (source.type === 'Literal' && typeof source.value === 'string') return checkSource(node, source.value);
      if (source.type === 'TemplateLiteral' && source.expressions.length === 0)
        return checkSource(node, source.quasis[0].value.cooked ?? '');
      context.report({ node, messageId: 'computed', data: { from } });
    };
    return {
      ImportDeclaration: check,
      ExportNamedDeclaration: check,
      ExportAllDeclaration: check,
      ImportExpression: checkDynamic,
    };
  },
};

export const layers = { rules: { 'one-way': oneWay } };
