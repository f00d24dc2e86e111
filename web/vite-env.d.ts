/** The web package's version, put in by the bundler (see vite.config.ts). */
declare const __APP_VERSION__: string;
