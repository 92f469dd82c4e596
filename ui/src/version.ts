// Replaced by the build (vite.config.ts) with the program's version.
declare const __QUILLON_VERSION__: string;

export const PAGE_VERSION: string = __QUILLON_VERSION__;
