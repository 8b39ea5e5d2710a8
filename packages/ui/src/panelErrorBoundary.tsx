// Keeps one panel's failure in its own place. Workspaces reach the panels as
// the engine answered them, so a record of the wrong shape can make a panel
// throw while it renders; without a boundary React would unmount the whole
// page. The boundary shows the failure where the panel was and draws the
// panel again once it is given another record.

import { Component, type ReactNode } from 'react';
import { ErrorBanner } from './components.tsx';

/** The text shown in place of a panel that failed to render. */
export function panelFailureText(error: unknown): string {
  const message = error instanceof Error ? error.message : String(error);
  return `此面板无法显示：${message}`;
}

export interface PanelErrorBoundaryProps {
  /** A new value clears the failure and renders the children again. */
  resetKey: unknown;
  children: ReactNode;
}

interface PanelErrorBoundaryState {
  error: unknown;
  failed: boolean;
  resetKey: unknown;
}

export class PanelErrorBoundary extends Component<PanelErrorBoundaryProps, PanelErrorBoundaryState> {
  override state: PanelErrorBoundaryState = { error: undefined, failed: false, resetKey: this.props.resetKey };

  static getDerivedStateFromError(error: unknown): Partial<PanelErrorBoundaryState> {
    return { error, failed: true };
  }

  static getDerivedStateFromProps(
    props: PanelErrorBoundaryProps,
    state: PanelErrorBoundaryState,
  ): Partial<PanelErrorBoundaryState> | null {
    if (Object.is(props.resetKey, state.resetKey)) return null;
    return { error: undefined, failed: false, resetKey: props.resetKey };
  }

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <section className="panel panel-failed">
        <ErrorBanner message={panelFailureText(this.state.error)} />
      </section>
    );
  }
}
