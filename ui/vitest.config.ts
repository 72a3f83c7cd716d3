import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    exclude: ["src/sync/scenarios/**", "**/node_modules/**"],
    environment: "node",
  },
});
