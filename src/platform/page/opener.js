// Links meant for a new window (target "_blank", or clicked with Ctrl or Shift) open in the
// system's handler instead of the web view, for the schemes the opener accepts.
(() => {
  "use strict";
  const schemes = new Set(["http:", "https:", "mailto:", "tel:"]);
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const link = e.composedPath().find((el) => el instanceof HTMLAnchorElement || el instanceof SVGAElement);
    if (!link) return;
    const href = link instanceof SVGAElement ? link.href.baseVal : link.getAttribute("href");
    if (!href) return;
    const target = link instanceof SVGAElement ? link.target.baseVal : link.target;
    if (target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    let url;
    try {
      url = new URL(href, document.baseURI);
    } catch {
      return;
    }
    if (!schemes.has(url.protocol)) return;
    e.preventDefault();
    window.__FW__.invoke("plugin:opener|open_url", { url: url.href }).catch((err) => console.error(err));
  });
})();
