import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { DesktopRoot } from './DesktopRoot.tsx';
import './root.css';

const container = document.getElementById('root');
if (container === null) throw new Error('the page document has no #root element');
createRoot(container).render(
  <StrictMode>
    <DesktopRoot />
  </StrictMode>,
);
