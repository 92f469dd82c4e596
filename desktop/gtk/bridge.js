// Defines the page's bridge to the program before the page's own script runs. Each call is a POST
// of JSON text to quillon://app/bridge, answered {"ok": value} or {"error": sentence}; a call the
// program refuses to read comes back with an error status.
(() => {
  "use strict";
  if (window.quillonBridge) return;

  const asText = (error) =>
    error && typeof error.message === "string" ? error.message : String(error);

  const send = async (message) => {
    let answer;
    try {
      const response = await fetch("quillon://app/bridge", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(message),
        cache: "no-store",
      });
      if (!response.ok) throw new Error(`quillon refused the call (HTTP ${response.status})`);
      answer = await response.json();
    } catch (error) {
      throw asText(error);
    }
    if ("error" in answer) throw String(answer.error);
    return answer.ok;
  };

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
