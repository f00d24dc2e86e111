// Stand-in for the home hub until it lands; it follows the interface the shell relies on, so replacing
// it is a change of import.
export { HomeHub } from "./HomeHub";
