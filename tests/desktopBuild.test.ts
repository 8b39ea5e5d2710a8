// The host embeds the built page folder as it stands, so its shape is a
// contract: index.html, one script and one stylesheet named index-<hash>
// under assets/, and the script's source map beside it.

import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { BROWSER_START_TIMEOUT_MS } from './support/timeouts.ts';

const root = join(import.meta.dirname, '..');
const outDir = mkdtempSync(join(tmpdir(), 'folioxen-page-'));

beforeAll(async () => {
  await build({
    root: join(root, 'apps/desktop'),
    configFile: join(root, 'apps/desktop/vite.config.ts'),
    logLevel: 'silent',
    build: { outDir, emptyOutDir: true },
  });
}, BROWSER_START_TIMEOUT_MS);

afterAll(() => rmSync(outDir, { recursive: true, force: true }));

describe('the built page', () => {
  it('holds exactly the page document, one script with its map and one stylesheet', () => {
    expect(readdirSync(outDir).sort()).toEqual(['assets', 'index.html']);
    const assets = readdirSync(join(outDir, 'assets')).sort();
    expect(assets).toHaveLength(3);
    const script = assets.find((name) => /^index-[\w-]+\.js$/.test(name));
    const style = assets.find((name) => /^index-[\w-]+\.css$/.test(name));
    expect(script).toBeDefined();
    expect(style).toBeDefined();
    expect(assets).toContain(`${script}.map`);
  });

  it('carries nothing of the workbench harness', () => {
    const assets = readdirSync(join(outDir, 'assets')).filter((name) => name.endsWith('.js'));
    for (const name of assets) expect(readFileSync(join(outDir, 'assets', name), 'utf8')).not.toContain('recorded actions');
  });

  it('the document loads the script first, then the stylesheet, both cross-origin', () => {
    const html = readFileSync(join(outDir, 'index.html'), 'utf8');
    expect(html).toMatch(/<html lang="zh-CN">/);
    expect(html).toMatch(/<meta charset="UTF-8" \/>/);
    expect(html).toMatch(/<meta name="viewport" content="width=device-width, initial-scale=1.0" \/>/);
    expect(html).toMatch(/<title>Folioxen Studio<\/title>/);
    expect(html).toMatch(/<div id="root"><\/div>/);
    const tags = [...html.matchAll(/<(script|link)\b[^>]*>/g)].map((match) => match[0]);
    expect(tags).toHaveLength(2);
    expect(tags[0]).toMatch(/^<script type="module" crossorigin src="\/assets\/index-[\w-]+\.js">$/);
    expect(tags[1]).toMatch(/^<link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]+\.css">$/);
  });
});
