// The page's packages depend one way: apps/desktop/src -> ui -> application ->
// contracts (ui may take types, and only types, from application). This test
// reads every source file's imports and fails on one against those arrows.
// It also fails on an import circle inside a package, and keeps the
// application package pure: no DOM, no network, no clock.

import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

const root = join(import.meta.dirname, '..');

type Layer = 'contracts' | 'application' | 'ui' | 'desktop';

const LAYER_FOLDERS: Record<Layer, string> = {
  contracts: 'packages/contracts/src',
  application: 'packages/application/src',
  ui: 'packages/ui/src',
  desktop: 'apps/desktop/src',
};

const WORKSPACE_PACKAGES: Record<string, Layer> = {
  '@folioxen/contracts': 'contracts',
  '@folioxen/application': 'application',
  '@folioxen/ui': 'ui',
  '@folioxen/desktop': 'desktop',
};

/** Which workspace packages a layer may import, and whether only as types. */
const ALLOWED: Record<Layer, Partial<Record<Layer, 'value' | 'type'>>> = {
  contracts: {},
  application: { contracts: 'value' },
  ui: { contracts: 'value', application: 'type' },
  desktop: { contracts: 'value', application: 'value', ui: 'value' },
};

/** Third-party packages a layer may import. */
const EXTERNAL: Record<Layer, readonly string[]> = {
  contracts: [],
  application: [],
  ui: ['react', 'react-dom', 'lucide-react'],
  desktop: ['react', 'react-dom'],
};

function sourceFiles(folder: string): string[] {
  const absolute = join(root, folder);
  let entries: string[];
  try {
    entries = readdirSync(absolute);
  } catch {
    return [];
  }
  return entries.flatMap((entry) => {
    const path = join(absolute, entry);
    if (statSync(path).isDirectory()) return sourceFiles(relative(root, path));
    return /\.(ts|tsx)$/.test(entry) ? [path] : [];
  });
}

interface ImportStatement {
  specifier: string;
  typeOnly: boolean;
}

function importsOf(text: string): ImportStatement[] {
  const found: ImportStatement[] = [];
  const pattern = /^\s*(import|export)\s+(type\s+)?[^'"]*?from\s+['"]([^'"]+)['"]|^\s*import\s+['"]([^'"]+)['"]|\bimport\(\s*['"]([^'"]+)['"]\s*\)/gm;
  for (const match of text.matchAll(pattern)) {
    const specifier = match[3] ?? match[4] ?? match[5];
    if (specifier !== undefined) found.push({ specifier, typeOnly: match[2] !== undefined });
  }
  return found;
}

function violations(layer: Layer): string[] {
  const files = sourceFiles(LAYER_FOLDERS[layer]);
  // A package that is missing or empty has nothing to check; that is a fault
  // of the row, not a pass.
  if (files.length === 0) return [`${LAYER_FOLDERS[layer]}: no source files`];
  const problems: string[] = [];
  for (const file of files) {
    const name = relative(root, file);
    for (const { specifier, typeOnly } of importsOf(readFileSync(file, 'utf8'))) {
      if (specifier.startsWith('.')) {
        const target = join(file, '..', specifier);
        if (!target.startsWith(join(root, LAYER_FOLDERS[layer]))) {
          problems.push(`${name}: relative import leaves its package: ${specifier}`);
        }
        continue;
      }
      const packageName = specifier.startsWith('@')
        ? specifier.split('/').slice(0, 2).join('/')
        : specifier.split('/')[0]!;
      const targetLayer = WORKSPACE_PACKAGES[packageName];
      if (targetLayer === undefined) {
        if (!EXTERNAL[layer].includes(packageName)) problems.push(`${name}: imports ${specifier}`);
        continue;
      }
      const allowed = ALLOWED[layer][targetLayer];
      if (allowed === undefined || (allowed === 'type' && !typeOnly)) {
        problems.push(`${name}: ${layer} may not import ${typeOnly ? 'types of ' : ''}${specifier}`);
      }
    }
  }
  return problems;
}

/** Every relative import, type-only ones included, as an edge between files. */
function importGraph(files: readonly string[]): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const file of files) {
    const targets = importsOf(readFileSync(file, 'utf8'))
      .filter(({ specifier }) => specifier.startsWith('.'))
      .map(({ specifier }) => join(dirname(file), specifier));
    graph.set(file, targets);
  }
  return graph;
}

/** The first import circle found, as the files along it, or none. */
function findCircle(graph: ReadonlyMap<string, readonly string[]>): string[] | undefined {
  const state = new Map<string, 'open' | 'done'>();
  const path: string[] = [];
  const visit = (file: string): string[] | undefined => {
    if (state.get(file) === 'done') return undefined;
    if (state.get(file) === 'open') return [...path.slice(path.indexOf(file)), file];
    state.set(file, 'open');
    path.push(file);
    for (const target of graph.get(file) ?? []) {
      const circle = visit(target);
      if (circle !== undefined) return circle;
    }
    path.pop();
    state.set(file, 'done');
    return undefined;
  };
  for (const file of graph.keys()) {
    const circle = visit(file);
    if (circle !== undefined) return circle;
  }
  return undefined;
}

describe('package layering', () => {
  it.each(Object.keys(LAYER_FOLDERS) as Layer[])('%s imports only along the arrows', (layer) => {
    expect(violations(layer)).toEqual([]);
  });

  it.each(Object.keys(LAYER_FOLDERS) as Layer[])('%s has no import circle', (layer) => {
    const files = sourceFiles(LAYER_FOLDERS[layer]);
    expect(files.length).toBeGreaterThan(0);
    const circle = findCircle(importGraph(files));
    expect(circle?.map((file) => relative(root, file)).join(' -> ')).toBeUndefined();
  });

  it('a row for a package without files fails', () => {
    const missing = 'packages/not-there/src';
    LAYER_FOLDERS.ui = missing;
    try {
      expect(violations('ui')).toEqual([`${missing}: no source files`]);
    } finally {
      LAYER_FOLDERS.ui = 'packages/ui/src';
    }
  });

  it.each([
    ['a chain', { a: ['b'], b: ['c'], c: [] }, undefined],
    ['a self-import', { a: ['a'] }, ['a', 'a']],
    ['a circle of three', { a: ['b'], b: ['c'], c: ['a'] }, ['a', 'b', 'c', 'a']],
    ['a diamond', { a: ['b', 'c'], b: ['d'], c: ['d'], d: [] }, undefined],
    ['a circle behind a chain', { a: ['b'], b: ['c'], c: ['b'] }, ['b', 'c', 'b']],
  ])('the circle finder on %s', (_name, edges, circle) => {
    expect(findCircle(new Map(Object.entries(edges)))).toEqual(circle);
  });

  it('the import reader sees every form of import', () => {
    const text = [
      "import { a } from '@folioxen/ui';",
      "import type { B } from '@folioxen/application';",
      "export * from './local.ts';",
      "import 'side-effect';",
      "const lazy = import('lazy-module');",
    ].join('\n');
    expect(importsOf(text)).toEqual([
      { specifier: '@folioxen/ui', typeOnly: false },
      { specifier: '@folioxen/application', typeOnly: true },
      { specifier: './local.ts', typeOnly: false },
      { specifier: 'side-effect', typeOnly: false },
      { specifier: 'lazy-module', typeOnly: false },
    ]);
  });
});

describe('purity of the shared packages', () => {
  const IMPURE = [
    /\bDate\.now\s*\(/,
    /\bnew Date\s*\(\s*\)/,
    /\bperformance\.now\s*\(/,
    /\bMath\.random\s*\(/,
    /\bfetch\s*\(/,
    /\b(window|document|localStorage|navigator)\./,
  ];

  it.each(['contracts', 'application'] as const)('%s reads no clock, DOM or network', (layer) => {
    const problems = sourceFiles(LAYER_FOLDERS[layer]).flatMap((file) => {
      const text = readFileSync(file, 'utf8');
      return IMPURE.filter((pattern) => pattern.test(text)).map(
        (pattern) => `${relative(root, file)}: ${pattern.source}`,
      );
    });
    expect(problems).toEqual([]);
  });
});
