import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The host embeds dist/ and the page refers to these exact names, so the bundler's
// content hashes are replaced by fixed ones.
export default defineConfig({
  root: __dirname,
  base: "/",
  plugins: [react()],
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        entryFileNames: "assets/index-CYPilLzm.js",
        chunkFileNames: "assets/app-DOmD4Nn3.js",
        assetFileNames: (info) =>
          info.names.some((n) => n.endsWith(".css")) ? "assets/index-CalbdeFZ.css" : "assets/[name][extname]",
      },
    },
  },
  server: { port: 1420, strictPort: true },
});
