import { describe, expect, it } from "vitest";
import { externalAddressOf, type LinkClick } from "../../src/frame/external_links";

const click = (fields: Partial<LinkClick>): LinkClick => ({
  button: 0, ctrlKey: false, shiftKey: false, target: "_blank", href: "https://example.invalid/a", ...fields,
});

describe("links that leave for the default browser", () => {
  it.each([
    ["a new-window https link", click({}), "https://example.invalid/a"],
    ["a new-window http link", click({ href: "http://example.invalid/" }), "http://example.invalid/"],
    ["a mailto link", click({ href: "mailto:a@example.invalid" }), "mailto:a@example.invalid"],
    ["a tel link", click({ href: "tel:+100" }), "tel:+100"],
    ["a same-window link with Ctrl", click({ target: "", ctrlKey: true }), "https://example.invalid/a"],
    ["a same-window link with Shift", click({ target: "", shiftKey: true }), "https://example.invalid/a"],
    ["a same-window link", click({ target: "" }), null],
    ["a middle click", click({ button: 1 }), null],
    ["a javascript address", click({ href: "javascript:alert(1)" }), null],
    ["a file address", click({ href: "file:///etc/passwd" }), null],
    ["a page-relative address that does not parse", click({ href: "not a url" }), null],
  ])("%s", (_, event, expected) => {
    expect(externalAddressOf(event)).toBe(expected);
  });
});
