// The page's application model: view records and the pure functions that
// build them. Imports only the shared vocabulary; reads no clock, DOM or
// network, so every builder is given the time it stamps.
export * from './json.ts';
export * from './collation.ts';
export * from './viewTypes.ts';
export * from './viewRecord.ts';
export * from './reportViews.ts';
export * from './workspaceViews.ts';
export * from './events.ts';
export * from './lineDiff.ts';
export * from './gateway.ts';
export * from './releaseReports.ts';
export * from './qualityGates.ts';
export * from './taskWorkspaces.ts';
export * from './recoveryAdvice.ts';
export * from './deliveryWorkspaces.ts';
export * from './projectSettings.ts';
export * from './chapterProgress.ts';
export * from './evidenceWorkspaces.ts';
export * from './searchActivity.ts';
export * from './billing.ts';
export * from './demo/constants.ts';
export * from './demo/fixtures.ts';
export * from './demo/workbenchView.ts';
export * from './emptyView.ts';
export * from './workbenchActions.ts';
