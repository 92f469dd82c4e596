// Defines the page's bridge to the program before the page's own script runs. Calls travel as
// JSON text through the script message handler "quillon"; its answers are JSON text too.
(() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.quillon;
  if (!channel || window.quillonBridge) return;

  // WebKit rejects with Error objects; the page expects the plain error text.
  const asText = (error) =>
    error && typeof error.message === "string" ? error.message : String(error);

  const send = (message) =>
    channel.postMessage(JSON.stringify(message)).then(
      (answer) => JSON.parse(answer),
      (error) => Promise.reject(asText(error)),
    );

  const bridge = Object.freeze({
    invoke(command, args) {
      return send({ kind: "invoke", command: String(command), args: args === undefined ? {} : args });
    },
    openExternal(url) {
      return send({ kind: "open", url: String(url) }).then(() => undefined);
    },
  });
  Object.defineProperty(window, "quillonBridge", { value: bridge, enumerable: false, configurable: false, writable: false });
})();
