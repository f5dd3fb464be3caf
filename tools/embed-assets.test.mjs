// node --test tools/embed-assets.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { brotliDecompressSync } from 'node:zlib';

const tool = new URL('./embed-assets.mjs', import.meta.url).pathname;

function build(files) {
  const dist = mkdtempSync(join(tmpdir(), 'embed-'));
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(join(dist, path, '..'), { recursive: true });
    writeFileSync(join(dist, path), text);
  }
  const out = join(dist, 'out', 'assets.cpp');
  const run = spawnSync(process.execPath, [tool, dist, out], { encoding: 'utf8' });
  return { run, out };
}

const page = (css = '/assets/index-a1.css') =>
  `<!doctype html><html lang="en"><head><script type="module" crossorigin src="/assets/index-a1.js"></script>` +
  `<link rel="stylesheet" crossorigin href="${css}"></head><body><div id="root"></div></body></html>`;

test('writes the table with the script hash when every reference resolves', () => {
  const { run, out } = build({
    'index.html': page(),
    'assets/index-a1.js': 'console.log(1)',
    'assets/index-a1.css': '@font-face{src:url(/assets/f-1.woff2)}',
    'assets/f-1.woff2': 'font',
  });
  assert.equal(run.status, 0, run.stderr);
  const cpp = readFileSync(out, 'utf8');
  assert.match(cpp, /"\/index.html", "text\/html"/);
  assert.match(cpp, /"\/assets\/f-1.woff2", "font\/woff2"/);
  assert.match(cpp, /"sha256-[A-Za-z0-9+/]+=*"/);
  // The bytes are brotli of the file.
  const first = cpp.match(/const unsigned char asset_0\[\] = \{([^}]*)\}/)[1];
  const bytes = Buffer.from(first.split(',').map((s) => s.trim()).filter(Boolean).map(Number));
  assert.ok(brotliDecompressSync(bytes).toString().length > 0);
});

test('fails when the page or the stylesheet names an asset the table lacks', () => {
  const missingFromPage = build({
    'index.html': page('/assets/index-gone.css'),
    'assets/index-a1.js': '',
    'assets/index-a1.css': '',
  });
  assert.notEqual(missingFromPage.run.status, 0);
  assert.match(missingFromPage.run.stderr, /index-gone.css, which is not in the asset table/);

  const missingFromCss = build({
    'index.html': page(),
    'assets/index-a1.js': '',
    'assets/index-a1.css': '@font-face{src:url(./missing.woff2)}',
  });
  assert.notEqual(missingFromCss.run.status, 0);
  assert.match(missingFromCss.run.stderr, /missing.woff2/);
});

test('refuses an inline script and a page without its root', () => {
  const { run } = build({
    'index.html': '<html><body><script>alert(1)</script></body></html>',
    'assets/index-a1.js': '',
    'assets/index-a1.css': '',
  });
  assert.notEqual(run.status, 0);
  assert.match(run.stderr, /inline script/);
  assert.match(run.stderr, /root/);
});
