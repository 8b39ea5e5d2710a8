// Prints the run's last line, "N passed, N failed", which CI reads. A test file
// that fails before any of its tests run (a broken import, say) and every
// unhandled error count as one failure each, so a broken run never reads clean.

import type { Reporter, TestModule } from 'vitest/node';

export default class SummaryReporter implements Reporter {
  onTestRunEnd(testModules: ReadonlyArray<TestModule>, unhandledErrors: ReadonlyArray<unknown>) {
    let passed = 0;
    let failed = unhandledErrors.length;
    for (const testModule of testModules) {
      let testsSeen = 0;
      for (const test of testModule.children.allTests()) {
        testsSeen += 1;
        const state = test.result().state;
        if (state === 'passed') passed += 1;
        else if (state === 'failed') failed += 1;
      }
      if (testsSeen === 0 && testModule.state() === 'failed') failed += 1;
    }
    process.stdout.write(`${passed} passed, ${failed} failed\n`);
  }
}
