import { render } from "preact";
import "./styles.css";
import { findBridge } from "./api/bridge";
import { App } from "./frame/App";
import { routeExternalLinks } from "./frame/external_links";

const bridge = findBridge();
if (bridge) routeExternalLinks(document, (url) => void bridge.openExternal(url).catch(() => undefined));

render(<App />, document.getElementById("root")!);
