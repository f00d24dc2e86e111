// jsdom ships no types. The build reads its own HTML with it (firstScreenStyles.ts, vite.config.ts); only
// what that uses is declared.
declare module "jsdom" {
  export class JSDOM {
    constructor(html: string);
    readonly window: { readonly document: Document };
  }
}
