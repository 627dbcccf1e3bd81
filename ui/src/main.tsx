import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '@fontsource-variable/geist';
import '@fontsource-variable/geist-mono';
import './styles/tokens.css';
import './styles/base.css';
import { bridge, updater } from './bridge';
import { WorkerScreen } from './screen/worker-screen';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <WorkerScreen bridge={bridge} updater={updater} />
  </StrictMode>,
);
