// The page's alert and confirm become native dialogs.
(() => {
  "use strict";
  window.alert = (message) => {
    window.__FW__.invoke("plugin:dialog|message", { message: String(message) }).catch((e) => console.error(e));
  };
  window.confirm = (message) => window.__FW__.invoke("plugin:dialog|confirm", { message: String(message) });
})();
