import { defineConfig } from "vitest/config";

// The sync's scenario tests against the stand-in cloud backend (FW_CLOUD_STANDIN names the
// program); CTest runs them after building it.
export default defineConfig({
  test: {
    include: ["src/sync/scenarios/*.test.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 30000,
    hookTimeout: 30000,
  },
});
