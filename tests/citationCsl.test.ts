// The engine's CSL-JSON citation export, read by a real CSL processor: the
// golden file is the engine's output for its citation export test project,
// checked byte for byte by that C++ test, so this reads what the engine writes.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { Cite } from '@citation-js/core';
import '@citation-js/plugin-csl';

const GOLDEN = join(
  import.meta.dirname,
  '..',
  'engine/local-core/tests/evidence/golden/citations.csl.json',
);

interface CslItem {
  id: string;
  title: string;
  URL: string;
  note: string;
  type: string;
}

describe('citation CSL-JSON export', () => {
  const items = JSON.parse(readFileSync(GOLDEN, 'utf8')) as CslItem[];

  // Loading the CSL engine and the APA style takes seconds on a busy machine.
  it('renders one APA bibliography entry per source', { timeout: 60_000 }, () => {
    const bibliography = new Cite(items).format('bibliography', {
      format: 'text',
      template: 'apa',
      lang: 'en-US',
    });
    const entries = bibliography.split('\n').filter((line) => line.trim() !== '');
    expect(entries).toHaveLength(items.length);
    for (const item of items) {
      expect(entries.filter((entry) => entry.includes(item.title))).toHaveLength(1);
    }
  });
});
