import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

// The host embeds dist/ as it stands: index.html, one script and one
// stylesheet named index-<hash> under assets/, and the script's source map.
export default defineConfig({
  plugins: [react()],
  base: '/',
  server: { host: '127.0.0.1', port: 5173, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: true,
    cssCodeSplit: false,
    modulePreload: false,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
      },
    },
  },
});
