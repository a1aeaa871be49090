/// <reference types="vitest/config" />
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

export default defineConfig({
  plugins: [vue()],
  base: '/',
  // Development builds load the page from this server instead of the embedded files.
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    // Every file is embedded as its own entry; inlining images would only bloat the script.
    assetsInlineLimit: 0,
    reportCompressedSize: false,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
    // Bounds for a hang only: on a loaded machine a dialog's test can take longer than the default
    // 5 s, and one cut short leaves its component behind for the next test.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
})
