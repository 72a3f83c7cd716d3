// The bare window's start, measured as the workspace benchmark measures the program's: from
// asking WebKitWebDriver for a session to the page's row found, seen inside the page as the
// document changes (see run-floor.sh).
import { Driver } from "../../webdriver.mjs";

const runs = Number(process.env.FW_FLOOR_RUNS ?? 3);
const times = [];
for (let i = 0; i < runs; i++) {
  const d = await Driver.start(process.env.FW_BENCH_DRIVER);
  const t0 = Date.now();
  await d.open(process.env.FW_FLOOR_PROGRAM);
  await d.waitInPage(`return !!document.querySelector(".tree-row");`, 30000);
  times.push(Date.now() - t0);
  await d.close();
}
console.log(`floor start to row shown through WebDriver: ${times.join(", ")} ms`);
