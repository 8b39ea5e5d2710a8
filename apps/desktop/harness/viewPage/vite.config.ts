import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

// Builds the view page benchmark into a folder of the caller's choosing.
export default defineConfig({
  plugins: [react()],
  root: import.meta.dirname,
  base: './',
  build: { emptyOutDir: true, sourcemap: false },
});
