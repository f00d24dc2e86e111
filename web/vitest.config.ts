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
    // The first test of a file also pays for rendering the tree cold; on a busy machine that alone can
    // pass the 5 s default, so the limit only catches real hangs.
    testTimeout: 30_000,
  },
});
