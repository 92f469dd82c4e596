import { render } from "preact";
import "./styles.css";
import { findBridge } from "./api/bridge";
import { App } from "./frame/App";
import { routeExternalLinks } from "./frame/external_links";
import { pageStore } from "./page";

const bridge = findBridge();
if (bridge) routeExternalLinks(document, (url) => void bridge.openExternal(url).catch(() => undefined));

// The start-up reads go out now, beside the first render, rather than after its first paint.
void pageStore.getState().bootstrap();
render(<App />, document.getElementById("root")!);
