// Prints the size of the built page, raw and gzip-compressed, by kind of file.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, extname } from "node:path";
import { gzipSync } from "node:zlib";

const root = process.argv[2] ?? "dist";

function* files(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* files(path);
    else yield path;
  }
}

const totals = new Map();
for (const path of files(root)) {
  const bytes = readFileSync(path);
  const kind = extname(path).slice(1) || "other";
  const total = totals.get(kind) ?? { raw: 0, gzip: 0 };
  total.raw += bytes.length;
  total.gzip += gzipSync(bytes, { level: 9 }).length;
  totals.set(kind, total);
}

const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
for (const [kind, { raw, gzip }] of [...totals].sort()) {
  console.log(`page bundle ${kind.padEnd(5)} ${kb(raw).padStart(9)} raw  ${kb(gzip).padStart(9)} gzip`);
}
