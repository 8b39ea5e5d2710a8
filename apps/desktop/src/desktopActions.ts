// The desktop page's action table: what every button of the workbench sends,
// what it says in the notice line and whether the project view is reloaded
// afterwards. Every callback returns at once and never throws; each one's own
// steps run strictly in order, on the view and folder shown when it started,
// and nothing stops a second click while the first still runs.
//
// Each area of the workbench keeps its actions in its own module under
// `actions/`, over one context built here; the billing and review callbacks
// stay unset, which leaves their controls inert.

import type { WorkbenchActions } from '@folioxen/application';
import { createActionContext, type DesktopControllerOptions } from './actions/context.ts';
import { editorActions } from './actions/editorActions.ts';
import { evidenceActions } from './actions/evidenceActions.ts';
import { packageActions } from './actions/packageActions.ts';
import { projectActions } from './actions/projectActions.ts';
import { reportActions } from './actions/reportActions.ts';
import { simulationActions } from './actions/simulationActions.ts';
import { taskActions } from './actions/taskActions.ts';

export type { DesktopControllerOptions } from './actions/context.ts';

export function buildDesktopActions(options: DesktopControllerOptions): WorkbenchActions {
  const context = createActionContext(options);
  return {
    ...projectActions(context),
    ...taskActions(context),
    ...simulationActions(context),
    ...editorActions(context),
    ...evidenceActions(context),
    ...packageActions(context),
    ...reportActions(context),
  };
}
