// Development and browser-test entry: draws the workbench from a demo
// scenario (`?scenario=normal|gate_failed|stale|empty`) with an action table
// that records every call and lists it below the page. Built only by the
// harness config, never into the shipped page.

import { buildEmptyWorkbenchView, buildWorkbenchView, type WorkbenchActions, type WorkbenchView } from '@folioxen/application';
import { WorkbenchApp } from '@folioxen/ui';
import '@folioxen/ui/styles.css';
import { StrictMode, useMemo, useState } from 'react';
import { createRoot } from 'react-dom/client';

const SCENARIOS = ['normal', 'gate_failed', 'stale', 'empty'] as const;
type HarnessScenario = (typeof SCENARIOS)[number];

function scenarioOf(search: string): HarnessScenario {
  const requested = new URLSearchParams(search).get('scenario');
  return SCENARIOS.find((scenario) => scenario === requested) ?? 'normal';
}

function viewOf(scenario: HarnessScenario): WorkbenchView {
  return scenario === 'empty' ? buildEmptyWorkbenchView() : buildWorkbenchView(scenario);
}

interface RecordedCall {
  name: string;
  args: unknown[];
}

/** Every property is a callback that records its name and arguments. */
function recordingActions(record: (call: RecordedCall) => void): WorkbenchActions {
  return new Proxy({} as WorkbenchActions, {
    get: (_target, name) =>
      typeof name === 'string' ? (...args: unknown[]) => record({ name, args }) : undefined,
  });
}

function Harness({ scenario }: { scenario: HarnessScenario }) {
  const view = useMemo(() => viewOf(scenario), [scenario]);
  const [calls, setCalls] = useState<RecordedCall[]>([]);
  const actions = useMemo(() => recordingActions((call) => setCalls((previous) => [...previous, call])), []);
  return (
    <>
      <WorkbenchApp view={view} actions={actions} />
      <section className="panel" aria-label="recorded actions">
        <h2>recorded actions</h2>
        <table>
          <tbody>
            {calls.map((call, index) => (
              <tr key={index} data-action={call.name}>
                <td>{call.name}</td>
                <td data-args>{JSON.stringify(call.args)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </section>
    </>
  );
}

const container = document.getElementById('root');
if (container === null) throw new Error('the harness document has no #root element');
createRoot(container).render(
  <StrictMode>
    <Harness scenario={scenarioOf(window.location.search)} />
  </StrictMode>,
);
