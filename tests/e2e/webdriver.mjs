// A small WebDriver client for WebKitWebDriver: start the driver, open a session that starts
// the program, run scripts in its page, and end it.
import { spawn } from "node:child_process";
import { createServer } from "node:net";

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class Driver {
  static async start(driverPath) {
    const port = await freePort();
    const proc = spawn(driverPath, [`--port=${port}`], { stdio: ["ignore", "inherit", "inherit"] });
    const d = new Driver(proc, `http://127.0.0.1:${port}`);
    for (let i = 0; i < 100; i++) {
      try {
        const r = await fetch(`${d.base}/status`);
        if (r.ok) return d;
      } catch {}
      await sleep(100);
    }
    proc.kill();
    throw new Error("WebKitWebDriver did not start");
  }

  constructor(proc, base) {
    this.proc = proc;
    this.base = base;
    this.session = null;
  }

  async request(method, path, body) {
    const r = await fetch(`${this.base}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await r.json();
    if (!r.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  async open(program) {
    const value = await this.request("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: program, args: [] } } },
    });
    this.session = value.sessionId;
  }

  // Runs `body` (the text of an async function body with `fw` = window.__FW__) in the page
  // and gives what it returns; a throw inside comes back as {thrown: message}.
  async run(body, ...args) {
    const script = `
      const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      const fw = window.__FW__;
      (async () => { ${body} })(...args).then((v) => done({ value: v }), (e) => done({ thrown: String(e) }));`;
    const r = await this.request("POST", `/session/${this.session}/execute/async`, { script, args });
    return r;
  }

  async waitFor(body, timeoutMs = 15000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const r = await this.run(body);
      if (r.value) return r.value;
      if (Date.now() > end) throw new Error(`timed out waiting for: ${body}`);
      await sleep(100);
    }
  }

  // Waits inside the page: `step` (the text of a function body, run at once and again on every
  // change to the document) gives a truthy value once the wait is over, and that value comes
  // back. Unlike waitFor, the end is seen as the document changes, not at the next poll. A
  // script started while the page is still being loaded can be cut off by the load, or left
  // watching a document that is gone: each try is given a few seconds, then started again, so
  // `step` must be safe to run again.
  async waitInPage(step, timeoutMs = 15000) {
    const end = Date.now() + timeoutMs;
    const body = `
      const step = () => { ${step} };
      return await new Promise((resolve, reject) => {
        const check = () => {
          try {
            const v = step();
            if (v) resolve(v);
            return !!v;
          } catch (e) {
            reject(e);
            return true;
          }
        };
        if (check()) return;
        const watch = new MutationObserver(() => check() && watch.disconnect());
        watch.observe(document, { subtree: true, childList: true, attributes: true });
      });`;
    const timeouts = `/session/${this.session}/timeouts`;
    const { script } = await this.request("GET", timeouts);
    try {
      for (;;) {
        const left = end - Date.now();
        if (left <= 0) throw new Error(`timed out waiting in the page for: ${step}`);
        await this.request("POST", timeouts, { script: Math.min(left, 5000) });
        let r;
        try {
          r = await this.run(body);
        } catch (e) {
          if (Date.now() > end) throw e;
          await sleep(20);
          continue;
        }
        if (r.thrown) throw new Error(r.thrown);
        return r.value;
      }
    } finally {
      await this.request("POST", timeouts, { script });
    }
  }

  async close() {
    if (this.session) {
      await this.request("DELETE", `/session/${this.session}`).catch(() => {});
      this.session = null;
    }
    this.proc.kill();
    await new Promise((r) => this.proc.once("exit", r));
  }
}
