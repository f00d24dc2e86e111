// Runs ESLint over the web UI and Prettier's check over the tree's JS, TS, CSS and JSON, and writes one
// JUnit test case per file and tool, so a finding fails `make test` and counts in its summary line.
// Usage: node tools/lint-report.mjs <junit.xml>
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const web = path.join(root, "web");
// The linters are the web UI's development packages; load them from there.
const fromWeb = createRequire(path.join(web, "package.json"));
const load = async (name) => import(pathToFileURL(fromWeb.resolve(name)).href);

const { ESLint } = await load("eslint");
const prettier = (await load("prettier")).default;

const cases = [];

const eslint = new ESLint({ cwd: web });
for (const result of await eslint.lintFiles(["."])) {
  const file = path.relative(root, result.filePath);
  const findings = result.messages.map(
    (m) => `${file}:${m.line}:${m.column} ${m.ruleId ?? "parse"}: ${m.message.split("\n")[0]}`,
  );
  cases.push({ suite: "eslint", name: file, findings });
}

const formatted = /\.(c?m?js|tsx?|css|json)$/;
const listed = execFileSync("git", ["ls-files", "--cached", "--others", "--exclude-standard", "-z"], {
  cwd: root,
  encoding: "utf8",
})
  .split("\0")
  .filter((f) => formatted.test(f));
const ignorePath = path.join(root, ".prettierignore");
for (const file of listed) {
  const absolute = path.join(root, file);
  let source;
  try {
    source = readFileSync(absolute, "utf8");
  } catch {
    continue; // listed by git but deleted in the work tree
  }
  const info = await prettier.getFileInfo(absolute, { ignorePath });
  if (info.ignored || !info.inferredParser) continue;
  const options = { ...(await prettier.resolveConfig(absolute)), filepath: absolute };
  const ok = await prettier.check(source, options);
  cases.push({ suite: "prettier", name: file, findings: ok ? [] : [`${file}: not formatted (prettier --write)`] });
}

const escape = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
const failing = cases.filter((c) => c.findings.length > 0);
const xml = [
  `<?xml version="1.0" encoding="UTF-8"?>`,
  `<testsuites>`,
  ...["eslint", "prettier"].map((suite) => {
    const own = cases.filter((c) => c.suite === suite);
    const bad = own.filter((c) => c.findings.length > 0).length;
    const body = own.map((c) =>
      c.findings.length === 0
        ? `    <testcase classname="${suite}" name="${escape(c.name)}"/>`
        : `    <testcase classname="${suite}" name="${escape(c.name)}"><failure message="${c.findings.length} finding(s)">${escape(c.findings.join("\n"))}</failure></testcase>`,
    );
    return [`  <testsuite name="${suite}" tests="${own.length}" failures="${bad}">`, ...body, `  </testsuite>`].join(
      "\n",
    );
  }),
  `</testsuites>`,
  "",
].join("\n");
writeFileSync(process.argv[2] ?? "/dev/null", xml);

for (const c of failing) for (const f of c.findings) console.log(f);
const count = (suite) => cases.filter((c) => c.suite === suite).length;
console.log(`eslint: ${count("eslint")} files, prettier: ${count("prettier")} files, ${failing.length} with findings`);
process.exit(failing.length > 0 ? 1 : 0);
