// The page's shared vocabulary: constants and types only, no logic. Imports nothing.
export * from './workflow.ts';
export * from './commands.ts';
export * from './commandRecords.ts';
export * from './valueSets.ts';
export * from './pageValueSets.ts';
export * from './billing.ts';
