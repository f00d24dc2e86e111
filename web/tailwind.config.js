/** @type {import('tailwindcss').Config} */
export default {
  content: ["./index.html", "./**/*.{ts,tsx}", "!./node_modules/**"],
  theme: {
    extend: {
      colors: {
        // The theme's panel border colour, as a utility (border-tarvo-border).
        "tarvo-border": "color-mix(in srgb,white 9%,transparent)",
      },
    },
  },
  plugins: [],
};
