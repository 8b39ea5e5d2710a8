import { defineConfig } from 'vitest/config';
import SummaryReporter from './vitest.summary.ts';

export default defineConfig({
  test: {
    include: ['packages/*/tests/**/*.test.{ts,tsx}', 'apps/desktop/tests/**/*.test.{ts,tsx}', 'tests/**/*.test.ts'],
    environment: 'node',
    reporters: ['default', new SummaryReporter()],
  },
});
