import { defineConfig } from "vite";
import preact from "@preact/preset-vite";
import tailwindcss from "@tailwindcss/vite";
import type { Plugin } from "vite";

// The program serves the page from its own resources under a custom scheme; plain tags load
// there without a cross-origin request.
function withoutCrossorigin(): Plugin {
  return {
    name: "quillon-without-crossorigin",
    transformIndexHtml: (html) => html.replace(/ crossorigin(?=[ >])/g, ""),
  };
}

// The program's version, which its build passes in; a build made by hand is a development one.
const version = process.env.QUILLON_VERSION || "0.0.0-dev";

// The page is served from the program's own resources, so every asset path stays relative.
export default defineConfig({
  base: "./",
  define: { __QUILLON_VERSION__: JSON.stringify(version) },
  plugins: [preact(), tailwindcss(), withoutCrossorigin()],
  build: {
    target: "es2022",
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: false,
    // Fixed file names: the program compiles exactly these files into its resources.
    rolldownOptions: {
      output: {
        entryFileNames: "assets/[name].js",
        chunkFileNames: "assets/[name].js",
        assetFileNames: "assets/[name][extname]",
      },
    },
  },
});
