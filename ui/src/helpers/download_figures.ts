// The figures of a download as the page shows them.
import type { CoreDownloadProgress } from "../api/records";

/** A byte count as the page shows it: "512 KB", "5.3 MB". */
export function sizeText(bytes: number): string {
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** The percent of a download, or null while its length is not known. */
export function percentOf(progress: CoreDownloadProgress): number | null {
  if (progress.expected_bytes <= 0) return null;
  return Math.min(100, Math.floor((progress.received_bytes * 100) / progress.expected_bytes));
}
