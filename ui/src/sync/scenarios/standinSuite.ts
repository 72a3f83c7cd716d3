import * as fs from "node:fs";
import { afterAll, beforeAll } from "vitest";
import { startStandin, tempRoot, type Standin } from "./harness";

// One stand-in backend for a test file, in a folder of its own that goes with it; `next`
// numbers the accounts and folders the tests make.
export function standinSuite() {
  const suite = { root: "", cloud: undefined as unknown as Standin, next: 0 };
  beforeAll(async () => {
    suite.root = tempRoot();
    suite.cloud = await startStandin(suite.root);
  });
  afterAll(async () => {
    await suite.cloud?.stop();
    fs.rmSync(suite.root, { recursive: true, force: true });
  });
  return suite;
}
