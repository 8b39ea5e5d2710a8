// The workbench's components: everything is drawn from one view record and
// one action table. Takes only types from the application model.
export * from './format.ts';
export * from './labels.ts';
export * from './icons.tsx';
export * from './components.tsx';
export * from './panels/projectPanels.tsx';
export * from './panels/workflowPanels.tsx';
export * from './panels/qualityPanels.tsx';
export * from './WorkbenchApp.tsx';
