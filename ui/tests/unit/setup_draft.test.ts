import { describe, expect, it } from "vitest";
import { formLanding, formLocalVpn, fieldsFromPaste, INITIAL_DRAFT, type SetupDraft } from "../../src/views/connect/setup_draft";

const draft = (fields: Partial<SetupDraft>): SetupDraft => ({ ...INITIAL_DRAFT, ...fields });

describe("the landing the setup form describes", () => {
  it.each([
    ["a parsed line with its scope", draft({ pasted: "http://u:p@1.2.3.4:8000", scope: "all_overseas" }), {
      enabled: true, protocol: "http", explicit_protocol: true, server: "1.2.3.4", port: 8000, username: "u", password: "p", scope: "all_overseas",
    }],
    ["no line and no fields", draft({}), null],
    ["a line that does not parse, with empty fields", draft({ pasted: "1.2.3.4:0" }), null],
    ["a line that does not parse, with valid fields", draft({ pasted: "junk", server: " h ", port: "1080", username: " u ", password: " " }), {
      enabled: true, protocol: "socks5", explicit_protocol: false, server: "h", port: 1080, username: "u", password: null, scope: "ai_only",
    }],
    ["field mode ignores the line", draft({ fieldMode: true, pasted: "1.2.3.4:8080", server: "5.6.7.8", port: "3128" }), {
      enabled: true, protocol: "socks5", explicit_protocol: false, server: "5.6.7.8", port: 3128, username: null, password: null, scope: "ai_only",
    }],
    ["fields with port 0", draft({ fieldMode: true, server: "h", port: "0" }), null],
    ["fields with port 70000", draft({ fieldMode: true, server: "h", port: "70000" }), null],
    ["fields with a blank server", draft({ fieldMode: true, server: "  ", port: "1080" }), null],
  ])("%s", (_, d, expected) => {
    expect(formLanding(d)).toEqual(expected);
  });
});

describe("the manual local VPN", () => {
  it.each([
    ["closed expander lets the back end find it", draft({ manualOpen: false }), null],
    ["typed address and port", draft({ manualOpen: true, manualHost: " 127.0.0.2 ", manualPort: "7897", manualProtocol: "http" }), {
      kind: "local_proxy", protocol: "http", host: "127.0.0.2", port: 7897, process_name: null, label: "本机 VPN (127.0.0.2:7897)",
    }],
    ["blank address and zero port fall back", draft({ manualOpen: true, manualHost: " ", manualPort: "0" }), {
      kind: "local_proxy", protocol: "socks5", host: "127.0.0.1", port: 7890, process_name: null, label: "本机 VPN (127.0.0.1:7890)",
    }],
  ])("%s", (_, d, expected) => {
    expect(formLocalVpn(d)).toEqual(expected);
  });
});

describe("switching to separate fields", () => {
  it.each([
    ["fills them from a line that parses", "1.2.3.4:1080", { server: "1.2.3.4", port: "1080", username: "", password: "" }],
    ["keeps them from a line that does not", "1.2.3.4", {}],
  ])("%s", (_, pasted, expected) => {
    expect(fieldsFromPaste(pasted)).toEqual(expected);
  });
});
