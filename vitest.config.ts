import { defineConfig } from 'vitest/config';
import { CONDITION_TIMEOUT_MS, TEST_TIMEOUT_MS } from './tests/support/timeouts.ts';
import SummaryReporter from './vitest.summary.ts';

export default defineConfig({
  test: {
    include: ['packages/*/tests/**/*.test.{ts,tsx}', 'apps/desktop/tests/**/*.test.{ts,tsx}', 'tests/**/*.test.ts'],
    environment: 'node',
    testTimeout: TEST_TIMEOUT_MS,
    hookTimeout: TEST_TIMEOUT_MS,
    expect: { poll: { timeout: CONDITION_TIMEOUT_MS } },
    reporters: ['default', new SummaryReporter()],
  },
});
