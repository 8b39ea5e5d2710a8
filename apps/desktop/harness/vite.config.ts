import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

// Builds the workbench harness into a folder of the caller's choosing; the
// shipped page's config never sees this entry.
export default defineConfig({
  plugins: [react()],
  root: import.meta.dirname,
  base: './',
  build: { emptyOutDir: true, sourcemap: false },
});
