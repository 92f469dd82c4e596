import { defineConfig } from "vitest/config";

// Browser flows: one Chromium at a time on this small machine, every step with its own deadline.
export default defineConfig({
  test: {
    include: ["tests/e2e/**/*.e2e.test.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
