import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import page from "./vite.config.ts";

export default defineConfig({
  plugins: [react()],
  define: page.define,
  test: {
    environment: "jsdom",
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**"],
    setupFiles: ["./test-setup.ts"],
    restoreMocks: true,
    // Far above what any test needs on an idle machine, so a loaded or two-core machine fails none.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
