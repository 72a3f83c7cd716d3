// The page's only door to the back end, injected before any page script runs.
// Calls go through the "fw" script message handler and come back as a JSON envelope,
// {"ok": value} or {"err": message}; events arrive through __emit.
(() => {
  "use strict";
  if (window.__FW__) return;
  const channel = window.webkit.messageHandlers.fw;
  const handlers = new Map(); // event name -> Map(listener id -> handler)

  function toBase64(bytes) {
    const view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes)
      : new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    let s = "";
    for (let i = 0; i < view.length; i += 0x8000) s += String.fromCharCode.apply(null, view.subarray(i, i + 0x8000));
    return btoa(s);
  }

  async function invoke(cmd, args) {
    const message = args instanceof ArrayBuffer || ArrayBuffer.isView(args)
      ? { cmd: String(cmd), bytes: toBase64(args) }
      : { cmd: String(cmd), args: args === undefined ? {} : args };
    const reply = JSON.parse(await channel.postMessage(JSON.stringify(message)));
    if (Object.prototype.hasOwnProperty.call(reply, "ok")) return reply.ok;
    throw reply.err;
  }

  async function listen(event, handler) {
    const id = await invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: 0 });
    if (!handlers.has(event)) handlers.set(event, new Map());
    handlers.get(event).set(id, handler);
    return () => {
      const forEvent = handlers.get(event);
      if (!forEvent || !forEvent.delete(id)) return;
      invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
    };
  }

  function emitToPage(event, payload) {
    const forEvent = handlers.get(event);
    if (!forEvent) return;
    for (const [id, handler] of [...forEvent]) {
      try {
        handler({ event, id, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  // "(" and ")" are encoded too: a page keeps the address inside "![..](..)", where a bare
  // ")" ends it ("image (1).png").
  function convertFileSrc(path) {
    return "asset://localhost/" + encodeURIComponent(path).replace(/\(/g, "%28").replace(/\)/g, "%29");
  }

  Object.defineProperty(window, "__FW__", {
    value: Object.freeze({ invoke, listen, convertFileSrc, __emit: emitToPage }),
    writable: false,
    configurable: false,
  });
})();
