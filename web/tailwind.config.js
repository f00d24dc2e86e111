/** @type {import('tailwindcss').Config} */
export default {
  content: ["./index.html", "./**/*.{ts,tsx}", "!./node_modules/**"],
  theme: { extend: {} },
  plugins: [],
};
