// The update stand-in still imports the helper from here; it goes once that stand-in is replaced.
export { stopMouseDown } from "../../ui";
