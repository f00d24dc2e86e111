import { readFileSync } from "node:fs";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The program's version has one source, this package's manifest; the page gets it as a constant.
const { version } = JSON.parse(readFileSync(new URL("./package.json", import.meta.url), "utf8")) as { version: string };

// The host embeds dist/ and the page refers to these exact names, so the bundler's
// content hashes are replaced by fixed ones.
export default defineConfig({
  root: import.meta.dirname,
  base: "/",
  plugins: [react()],
  define: { __APP_VERSION__: JSON.stringify(version) },
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // The CSS minifier folds colour mixes into fixed colours; the stylesheet keeps them as written.
    cssMinify: false,
    rollupOptions: {
      output: {
        entryFileNames: "assets/index-CYPilLzm.js",
        // The on-demand module that asks the host for the version keeps its pinned name; the screens'
        // chunks (and the bundler's runtime, folded into the entry) are named by their content.
        chunkFileNames: (chunk) =>
          chunk.facadeModuleId?.endsWith("/hostAppModule.ts") ? "assets/app-DOmD4Nn3.js" : "assets/[name]-[hash].js",
        assetFileNames: (info) =>
          info.names.some((n) => n.endsWith(".css")) ? "assets/index-CalbdeFZ.css" : "assets/[name][extname]",
      },
    },
  },
  server: { port: 1420, strictPort: true },
});
