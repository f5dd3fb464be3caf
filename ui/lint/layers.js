// The web layer's folders stand on floors, and a module imports only from its own folder and from
// the floors below it, never from a neighbour on its own floor. From the bottom up: shell, base,
// cloud, model (what several features share: hunt records, consoles, watch settings, the
// auto-count engine's interface), obs, hunts; then the watch subsystem by job: text, regions and
// shiny side by side, capture over them, the engine and the setup screens over capture; then
// overlays, and app, the root that composes the features' screens. A folder inside a layered one
// (watch/capture) is placed by the longest folder path listed. No folder is exempt. Static and
// dynamic imports alike (a dynamic import must name its module in the code). Test files may reach
// anything they set up.
import fs from 'node:fs';
import path from 'node:path';

export const floors = [
  ['shell'],
  ['base'],
  ['cloud'],
  ['model'],
  ['obs'],
  ['hunts'],
  ['watch/text', 'watch/regions', 'watch/shiny'],
  ['watch/capture'],
  ['watch/engine', 'watch/setup'],
  ['overlays'],
  ['app'],
];
const floorOf = new Map(floors.flatMap((folders, floor) => folders.map((folder) => [folder, floor])));
const uiRoot = path.resolve(import.meta.dirname, '..');

// Test files by the names the type checker leaves out of the app (tsconfig.json): the whole file
// name for the shared helpers, so that latestSite.ts, say, is checked as any module is.
const isTest = (file) => /\.(test|bench)\.tsx?$|\.testdata\.ts$|(^|[\\/])(testSupport|testSite)\.ts$/.test(file);

function relative(file) {
  return path.relative(uiRoot, file).split(path.sep).join('/');
}

/** Where a module stands: its folder (the longest one listed that holds it) and that folder's floor. */
function placeOf(rel) {
  const parts = rel.split('/');
  for (let n = parts.length - 1; n > 0; n--) {
    const folder = parts.slice(0, n).join('/');
    if (floorOf.has(folder)) return { folder, floor: floorOf.get(folder) };
  }
  return null;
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
      upward: '{{from}} may not import {{to}}: a module imports only from its own folder and the floors below it.',
      sideways: '{{from}} may not import {{to}}: folders on the same floor stand apart.',
      unplaced: '{{from}} stands on no floor: put it in one of the folders that lint/layers.js lists.',
      computed: '{{from}} imports a module named at run time, whose folder cannot be checked: name it in the code.',
    },
    schema: [],
  },
  create(context) {
    const file = context.filename;
    if (isTest(file)) return {};
    const from = relative(file);
    const place = placeOf(from);
    if (place === null) {
      // A module beside the job folders of a split folder (watch/) would escape the rule.
      const top = from.split('/')[0];
      if (!from.includes('/') || !floors.flat().some((folder) => folder.startsWith(`${top}/`))) return {};
      return { Program: (node) => context.report({ node, messageId: 'unplaced', data: { from } }) };
    }
    const check = (node) => {
      const source = node.source?.value;
      if (typeof source !== 'string') return;
      checkSource(node, source);
    };
    const checkSource = (node, source) => {
      if (!source.startsWith('.')) return;
      const resolved = resolveModule(file, source);
      if (!resolved) return;
      const to = relative(resolved);
      const target = placeOf(to);
      if (target === null || target.folder === place.folder || target.floor < place.floor) return;
      const messageId = target.floor > place.floor ? 'upward' : 'sideways';
      context.report({ node, messageId, data: { from, to } });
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
