import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import page from "./vite.config";

export default defineConfig({
  plugins: [react()],
  define: page.define,
  test: {
    environment: "jsdom",
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**"],
    setupFiles: ["./test-setup.ts"],
    restoreMocks: true,
  },
});
