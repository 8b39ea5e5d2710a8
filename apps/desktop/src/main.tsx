import '@folioxen/ui/styles.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { createDemoLocalCommandInvoker, detectLocalCommandInvoker } from './commandClient.ts';
import { DesktopRoot } from './DesktopRoot.tsx';
import { readRecentProject } from './projectViewLoads.ts';

const container = document.getElementById('root');
if (container === null) throw new Error('the page document has no #root element');
const client = detectLocalCommandInvoker() ?? createDemoLocalCommandInvoker();
// Asked before the first render, so the most recent project starts loading
// while the workbench is drawn.
const recentProject = readRecentProject(client);
createRoot(container).render(
  <StrictMode>
    <DesktopRoot client={client} recentProject={recentProject} />
  </StrictMode>,
);
