// Fixed values of the page: the proxy core's loopback ports and the outside addresses it names.

export const MIXED_PORT = 17890;
export const CONTROLLER_PORT = 19090;

/** The external IP-check page, opened in the browser and in the program's check-up window. */
export const IP_CHECK_HOST = "ip.net.coffee";
export const IP_CHECK_URL = `https://${IP_CHECK_HOST}/claude/`;

/** The AI service's host, as the self-check names it. */
export const AI_SERVICE_HOST = "claude.ai";

/** How long a "copied" label stays, in milliseconds. */
export const COPIED_LABEL_MS = 1800;
export const SYNC_CODE_COPIED_LABEL_MS = 2000;
