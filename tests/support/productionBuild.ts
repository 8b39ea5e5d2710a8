// Builds a page with React's production build, as the shipped page has it.
// Vitest sets NODE_ENV to "test", and Vite's React transform and React
// itself then select their development builds, whose per-render checks make
// a page several times slower than the program the author runs; every
// benchmark that times the page in a browser builds through here.

import { build } from 'vite';

/**
 * `root` is the folder holding the page's index.html, for a configuration
 * that does not name its own (the desktop page's does not: `npm run build`
 * runs in its folder).
 */
export async function buildForProduction(configFile: string, outDir: string, root?: string): Promise<void> {
  const mode = process.env.NODE_ENV;
  process.env.NODE_ENV = 'production';
  try {
    await build({
      ...(root === undefined ? {} : { root }),
      configFile,
      mode: 'production',
      logLevel: 'silent',
      build: { outDir, emptyOutDir: true },
    });
  } finally {
    process.env.NODE_ENV = mode;
  }
}
