import { readFileSync } from "node:fs";
import { createServer, defineConfig } from "vite";
import type { Plugin } from "vite";
import react from "@vitejs/plugin-react";

// The program's version has one source, this package's manifest; the page gets it as a constant.
const { version } = JSON.parse(readFileSync(new URL("./package.json", import.meta.url), "utf8")) as { version: string };

const define = { __APP_VERSION__: JSON.stringify(version) };

// The first screen as static markup in index.html, drawn at build time by the App's own components (see
// firstScreenMarkup.tsx): the sign-in card in #root, the loading screen in a template that
// first-screen.js puts there instead when a session is stored. The markup is the desktop host's: there
// React takes it over (shell/mountApp.tsx).
function staticFirstScreen(): Plugin {
  return {
    name: "tarvo-static-first-screen",
    apply: "build",
    async transformIndexHtml(html) {
      const server = await createServer({
        configFile: false,
        root: import.meta.dirname,
        logLevel: "error",
        define,
        server: { middlewareMode: true, hmr: false, watch: null },
        appType: "custom",
      });
      // What the page finds inside the host, for the time of the drawing: the desktop flag, and storage
      // holding nothing.
      const globals = globalThis as Record<string, unknown>;
      const emptyStorage = { getItem: () => null };
      Object.assign(globals, {
        window: { __TARVO_DESKTOP__: true },
        localStorage: emptyStorage,
        sessionStorage: emptyStorage,
      });
      try {
        const module = (await server.ssrLoadModule("/firstScreenMarkup.tsx")) as {
          firstScreenMarkup: () => { signedOut: string; restoring: string };
        };
        const { signedOut, restoring } = module.firstScreenMarkup();
        const root = '<div id="root"></div>';
        if (!html.includes(root)) throw new Error("index.html has no empty #root element");
        return html.replace(
          root,
          `<div id="root">${signedOut}</div>\n    <template id="first-screen-restoring">${restoring}</template>\n    <script src="/first-screen.js"></script>`,
        );
      } finally {
        for (const name of ["window", "localStorage", "sessionStorage"]) delete globals[name];
        await server.close();
      }
    },
  };
}

// The bundle's script tag becomes a preload hint that public/first-screen.js turns into the script
// once the static first screen has been painted: fetched and compiled meanwhile, run after the paint.
function entryAfterFirstPaint(): Plugin {
  const tag = /<script type="module" crossorigin src="([^"]+)"><\/script>/;
  return {
    name: "tarvo-entry-after-first-paint",
    apply: "build",
    enforce: "post",
    generateBundle(_, bundle) {
      const page = bundle["index.html"];
      if (page?.type !== "asset" || typeof page.source !== "string") throw new Error("the build wrote no index.html");
      if (!tag.test(page.source)) throw new Error("index.html has no module script tag for the bundle");
      if (!page.source.includes('<script src="/first-screen.js"></script>'))
        throw new Error("index.html does not load first-screen.js, which starts the bundle");
      page.source = page.source.replace(tag, '<link rel="modulepreload" crossorigin href="$1" data-tarvo-entry />');
    },
  };
}

// The host embeds dist/ and the page refers to these exact names, so the bundler's
// content hashes are replaced by fixed ones.
export default defineConfig({
  root: import.meta.dirname,
  base: "/",
  plugins: [react(), staticFirstScreen(), entryAfterFirstPaint()],
  define,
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
        // chunks (and the bundler's runtime, folded into the entry) are named by their content. What only
        // a browser loads (the voice room with the media library) goes to browser-only/, which the
        // program's asset store leaves out: the window never asks for it.
        chunkFileNames: (chunk) => {
          if (chunk.facadeModuleId?.endsWith("/hostAppModule.ts")) return "assets/app-DOmD4Nn3.js";
          if (chunk.facadeModuleId?.includes("/voice/browser/")) return "browser-only/[name]-[hash].js";
          return "assets/[name]-[hash].js";
        },
        assetFileNames: (info) =>
          info.names.some((n) => n.endsWith(".css")) ? "assets/index-CalbdeFZ.css" : "assets/[name][extname]",
      },
    },
  },
  server: { port: 1420, strictPort: true },
});
