// Lint of the page and its tests: ESLint's and typescript-eslint's recommended rules, the
// type-aware ones that find real faults (promises left floating or passed where a plain callback
// is expected, values of type any spreading, methods called without their object), and the rules
// of hooks, the React Compiler's checks included.
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

export default defineConfig(
  { ignores: ["dist/", "node_modules/", "test-results/"] },
  {
    files: ["**/*.{ts,tsx}"],
    extends: [js.configs.recommended, tseslint.configs.recommendedTypeChecked, reactHooks.configs.flat.recommended],
    languageOptions: {
      parserOptions: { project: "./tsconfig.json", tsconfigRootDir: import.meta.dirname },
    },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      // The desktop bridge rejects with the back end's plain error text, and the page and its
      // stand-in bridges keep that contract.
      "@typescript-eslint/prefer-promise-reject-errors": "off",
      "@typescript-eslint/only-throw-error": "off",
      // A name starting with "_" is left out on purpose, as are the other fields beside a "...rest".
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", ignoreRestSiblings: true },
      ],
      "react-hooks/exhaustive-deps": "error",
      eqeqeq: ["error", "always"],
    },
  },
);
