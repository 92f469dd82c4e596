import { useState } from "preact/hooks";
import { usePage } from "../../page";
import { ConfiguredScreen } from "./ConfiguredScreen";
import { SetupScreen } from "./SetupScreen";
import { useSetupDraft } from "./setup_draft";

export function ConnectTab() {
  const profile = usePage((s) => s.profile);
  const [editing, setEditing] = useState(false);
  const [draft, change] = useSetupDraft();
  if (profile && !editing) return <ConfiguredScreen profile={profile} onEdit={() => setEditing(true)} />;
  return (
    <SetupScreen
      draft={draft}
      change={change}
      editing={editing && profile !== null}
      onStopEditing={() => setEditing(false)}
    />
  );
}
