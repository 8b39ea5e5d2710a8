// Constants of the demo project. Imports nothing, so the builders that stamp
// the demo time when given none can take it without depending on the demo.

/** Project id of the demo project. */
export const DEMO_PROJECT_ID = 'project-demo-folioxen';

/** Name of the demo project, as its overview shows it. */
export const DEMO_PROJECT_NAME = '墨岚书枢演示项目';

/** The time of every builder that is given none. */
export const DEMO_UPDATED_AT = '2026-07-11T08:00:00Z';
