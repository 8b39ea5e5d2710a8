// The workbench's components: everything is drawn from one view record and
// one action table. Takes only types from the application model.
export * from './format.ts';
export * from './labels.ts';
export * from './icons.tsx';
export * from './components.tsx';
export * from './confirmDialog.tsx';
export * from './noticeBar.tsx';
export * from './windowedList.tsx';
export * from './panelErrorBoundary.tsx';
export * from './panels/projectPanels.tsx';
export * from './panels/workflowPanels.tsx';
export * from './panels/qualityPanels.tsx';
export * from './editorText.ts';
export * from './panels/editorPanel.tsx';
export * from './panels/taskPanels.tsx';
export * from './panels/evidencePanels.tsx';
export * from './panels/deliveryPanels.tsx';
export * from './panels/insightPanels.tsx';
export * from './panels/reportPanels.tsx';
export * from './panels/billingPanels.tsx';
export * from './WorkbenchApp.tsx';
