// Inside the desktop program a link meant for a new window leaves for the default browser
// instead of replacing the page.

const EXTERNAL_PROTOCOLS = new Set(["http:", "https:", "mailto:", "tel:"]);

export interface LinkClick {
  button: number;
  ctrlKey: boolean;
  shiftKey: boolean;
  target: string;
  href: string;
}

/** The address to hand to the default browser, or null when the click stays in the page. */
export function externalAddressOf(click: LinkClick): string | null {
  if (click.button !== 0) return null;
  if (click.target !== "_blank" && !click.ctrlKey && !click.shiftKey) return null;
  let url: URL;
  try {
    url = new URL(click.href);
  } catch {
    return null;
  }
  return EXTERNAL_PROTOCOLS.has(url.protocol) ? url.href : null;
}

export function routeExternalLinks(root: Document, open: (url: string) => void): void {
  root.addEventListener("click", (event) => {
    const anchor = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (!(anchor instanceof HTMLAnchorElement)) return;
    const address = externalAddressOf({
      button: event.button,
      ctrlKey: event.ctrlKey,
      shiftKey: event.shiftKey,
      target: anchor.target,
      href: anchor.href,
    });
    if (address === null) return;
    event.preventDefault();
    open(address);
  });
}
