// The time limits of the tests that drive Chromium or a built program, in one
// place. They are deadlines for a failure to be reported, never waits: every
// test waits on a condition. On a machine busy with parallel test files, or
// with only two cores, a single step can take seconds, which Vitest's
// defaults (5 s a test, 1 s an expect.poll) do not allow for.

/**
 * Any other test: rendering a panel or running an action over the fake
 * bridge takes milliseconds on a quiet machine and seconds on two loaded
 * cores, past Vitest's 5 s default. Above a polled condition's limit, so
 * the wait's own message is reported.
 */
export const TEST_TIMEOUT_MS = 90_000;

/** One test that drives Chromium or a built program through several steps. */
export const BROWSER_TEST_TIMEOUT_MS = 180_000;

/** A file's set-up that builds a page and starts Chromium. */
export const BROWSER_START_TIMEOUT_MS = 180_000;

/**
 * One condition an expect.poll or a Playwright wait waits for (kept below a
 * test's limit, so the wait's own message is reported).
 */
export const CONDITION_TIMEOUT_MS = 60_000;
