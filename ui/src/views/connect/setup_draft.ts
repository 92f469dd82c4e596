// The quick setup form's draft, kept by the tab while it is shown, and what it turns into.
import { useCallback, useState } from "preact/hooks";
import type { IspLandingConfig, IspScope, LocalVpnConfig, ProxyProtocol } from "../../api/records";
import { parse_isp_paste, parse_port } from "../../helpers/isp_paste";

export interface SetupDraft {
  pasted: string;
  scope: IspScope;
  fieldMode: boolean;
  server: string;
  port: string;
  username: string;
  password: string;
  showPassword: boolean;
  manualOpen: boolean;
  manualHost: string;
  manualPort: string;
  manualProtocol: ProxyProtocol;
}

export const INITIAL_DRAFT: SetupDraft = {
  pasted: "",
  scope: "ai_only",
  fieldMode: false,
  server: "",
  port: "",
  username: "",
  password: "",
  showPassword: false,
  manualOpen: false,
  manualHost: "127.0.0.1",
  manualPort: "7890",
  manualProtocol: "socks5",
};

export function useSetupDraft(): [SetupDraft, (change: Partial<SetupDraft>) => void] {
  const [draft, setDraft] = useState(INITIAL_DRAFT);
  const change = useCallback((fields: Partial<SetupDraft>) => setDraft((current) => ({ ...current, ...fields })), []);
  return [draft, change];
}

const orNull = (text: string) => (text.trim() === "" ? null : text.trim());

/** The landing the form describes, or null while it describes none. */
export function formLanding(draft: SetupDraft): IspLandingConfig | null {
  if (!draft.fieldMode) {
    const parsed = parse_isp_paste(draft.pasted);
    if (parsed) return { enabled: true, ...parsed, scope: draft.scope };
  }
  const server = draft.server.trim();
  const port = parse_port(draft.port);
  if (server === "" || port === null) return null;
  return {
    enabled: true,
    protocol: "socks5",
    explicit_protocol: false,
    server,
    port,
    username: orNull(draft.username),
    password: orNull(draft.password),
    scope: draft.scope,
  };
}

/** The manually entered local VPN when the expander is open; null lets the back end find it. */
export function formLocalVpn(draft: SetupDraft): LocalVpnConfig | null {
  if (!draft.manualOpen) return null;
  const host = draft.manualHost.trim() || "127.0.0.1";
  const port = parse_port(draft.manualPort) ?? 7890;
  return {
    kind: "local_proxy",
    protocol: draft.manualProtocol,
    host,
    port,
    process_name: null,
    label: `本机 VPN (${host}:${port})`,
  };
}

/** The four separate fields filled from the pasted line, when it parses. */
export function fieldsFromPaste(pasted: string): Partial<SetupDraft> {
  const parsed = parse_isp_paste(pasted);
  if (!parsed) return {};
  return {
    server: parsed.server,
    port: String(parsed.port),
    username: parsed.username ?? "",
    password: parsed.password ?? "",
  };
}
