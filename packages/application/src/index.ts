// The page's application model: view records and the pure functions that
// build them. Imports only the shared vocabulary; reads no clock, DOM or
// network, so every builder is given the time it stamps.
export * from './json.ts';
export * from './collation.ts';
export * from './viewRecord.ts';
export * from './reportViews.ts';
export * from './workspaceViews.ts';
export * from './events.ts';
export * from './lineDiff.ts';
export * from './gateway.ts';
export * from './releaseReports.ts';
