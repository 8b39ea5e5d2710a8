import '@folioxen/ui/styles.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { DesktopRoot } from './DesktopRoot.tsx';

const container = document.getElementById('root');
if (container === null) throw new Error('the page document has no #root element');
createRoot(container).render(
  <StrictMode>
    <DesktopRoot />
  </StrictMode>,
);
