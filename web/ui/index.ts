// Helpers every feature's views share.
export { isImeComposing } from "./imeComposition";
