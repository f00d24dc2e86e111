// Feature folders reach each other only through what a folder's index exports (and tests through its
// testing index), and no two folders depend on each other, types included. A deep import compiles and
// runs, so nothing but this check notices one.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const webRoot = path.dirname(fileURLToPath(import.meta.url));
const skippedFolders = new Set(["node_modules", "dist", "public"]);
// This file's fixtures read like imports; it imports no folder itself.
const ownName = path.basename(fileURLToPath(import.meta.url));

/** Every script under the folder (.ts, .tsx, .js, .mjs, declarations included), keyed by its path from there with "/" separators. */
function sourceFiles(root: string, folder = ""): Map<string, string> {
  const files = new Map<string, string>();
  for (const entry of readdirSync(path.join(root, folder), { withFileTypes: true })) {
    const relative = folder === "" ? entry.name : `${folder}/${entry.name}`;
    if (entry.isDirectory()) {
      if (!skippedFolders.has(entry.name))
        for (const [name, text] of sourceFiles(root, relative)) files.set(name, text);
    } else if (/\.(tsx?|m?js)$/.test(entry.name) && relative !== ownName) {
      files.set(relative, readFileSync(path.join(root, relative), "utf8"));
    }
  }
  return files;
}

// Calls that name a module: the test runner's mocks and actual imports, and CommonJS's require.
const moduleCalls = new Set([
  "require",
  "vi.mock",
  "vi.doMock",
  "vi.unmock",
  "vi.doUnmock",
  "vi.importActual",
  "vi.importMock",
]);

/**
 * Relative module names a source file imports or re-exports, statically, on demand, in a type, in a
 * JSDoc type, or through a call that names a module. Read with the TypeScript parser, so no spelling
 * of an import slips past.
 */
function importedNames(source: string, file = "file.tsx"): string[] {
  const names: string[] = [];
  // A JSDoc comment is reached from each node it belongs to; each module name counts once.
  const seen = new Set<ts.Node>();
  const add = (node: ts.Node | undefined) => {
    if (!node || seen.has(node) || !ts.isStringLiteralLike(node) || !node.text.startsWith(".")) return;
    seen.add(node);
    names.push(node.text);
  };
  const visit = (node: ts.Node) => {
    if (ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) add(node.moduleSpecifier);
    else if (ts.isImportTypeNode(node) && ts.isLiteralTypeNode(node.argument)) add(node.argument.literal);
    else if (ts.isCallExpression(node)) {
      const callee = node.expression;
      if (callee.kind === ts.SyntaxKind.ImportKeyword || moduleCalls.has(callee.getText())) add(node.arguments[0]);
    }
    ts.forEachChild(node, visit);
    // Types in JSDoc comments of plain scripts count too.
    for (const doc of ts.getJSDocTags(node)) ts.forEachChild(doc, visit);
  };
  const kind = /\.(m?js)$/.test(file) ? ts.ScriptKind.JS : /\.tsx$/.test(file) ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  visit(ts.createSourceFile(file, source, ts.ScriptTarget.Latest, true, kind));
  return names;
}

interface Edge {
  file: string;
  name: string;
  /** The target as a path from the web root, without the extension. */
  target: string;
  /** The target's top folder. */
  folder: string;
}

/** The top folder a source file lies in; "" for the files at the web root. */
const folderOf = (file: string) => (file.includes("/") ? file.slice(0, file.indexOf("/")) : "");
const isTestCode = (file: string) =>
  /\.test\.tsx?$/.test(file) || file === "test-setup.ts" || file.split("/").includes("testing");

/** Imports from one folder into another; stylesheets and other assets are no code and are left out. */
function crossFolderImports(files: Map<string, string>): Edge[] {
  // A target names a module in a folder, a folder itself ("../api"), or a module at the root.
  const targetFolder = (target: string) => {
    if (target.includes("/")) return folderOf(target);
    return files.has(`${target}.ts`) || files.has(`${target}.tsx`) ? "" : target;
  };
  const edges: Edge[] = [];
  for (const [file, source] of files) {
    for (const name of importedNames(source, file)) {
      if (/\.(css|svg|png|json)$/.test(name)) continue;
      const target = path.posix.join(path.posix.dirname(file), name).replace(/\.(tsx?|js)$/, "");
      const folder = targetFolder(target);
      if (folder !== folderOf(file)) edges.push({ file, name, target, folder });
    }
  }
  return edges;
}

/** "file: name" for every import that reaches past another folder's index. */
export function deepImports(files: Map<string, string>): string[] {
  return crossFolderImports(files)
    .filter(({ file, target, folder }) => {
      const inner = target.slice(folder.length).replace(/\/index$/, "");
      if (inner === "") return false;
      return !(inner === "/testing" && isTestCode(file));
    })
    .map(({ file, name }) => `${file}: ${name}`);
}

/** Each pair of folders that import each other, directly or round a longer loop, as "a -> b -> a". */
export function folderCycles(files: Map<string, string>): string[] {
  const next = new Map<string, Set<string>>();
  for (const { file, folder } of crossFolderImports(files)) {
    const from = folderOf(file);
    if (from === "") continue;
    if (!next.has(from)) next.set(from, new Set());
    next.get(from)?.add(folder);
  }
  const cycles: string[] = [];
  const walk = (trail: string[]) => {
    for (const to of next.get(trail[trail.length - 1]) ?? []) {
      if (to === trail[0]) cycles.push([...trail, to].join(" -> "));
      // Each loop is reported once, from its alphabetically first folder.
      else if (to > trail[0] && !trail.includes(to)) walk([...trail, to]);
    }
  };
  for (const folder of [...next.keys()].sort()) walk([folder]);
  return cycles;
}

const fixture = (entries: Record<string, string>) => new Map(Object.entries(entries));

describe("the folder boundary check", () => {
  it.each([
    { name: "an index import", source: 'import { x } from "../api";', deep: [] },
    { name: "an explicit index", source: 'import { x } from "../api/index";', deep: [] },
    {
      name: "a deep import",
      source: 'import { x } from "../api/jsonRecord";',
      deep: ["messenger/Chat.tsx: ../api/jsonRecord"],
    },
    {
      name: "a deep type import",
      source: 'import type { X } from "../api/types";',
      deep: ["messenger/Chat.tsx: ../api/types"],
    },
    {
      name: "a deep re-export",
      source: 'export { x } from "../api/client";',
      deep: ["messenger/Chat.tsx: ../api/client"],
    },
    {
      name: "a deep import over several lines",
      source: 'import {\n  a,\n  b,\n} from "../api/client";',
      deep: ["messenger/Chat.tsx: ../api/client"],
    },
    {
      name: "a deep on-demand import",
      source: 'void import("../api/client");',
      deep: ["messenger/Chat.tsx: ../api/client"],
    },
    {
      name: "a deep import with an extension",
      source: 'import "../ui/icons.tsx";',
      deep: ["messenger/Chat.tsx: ../ui/icons.tsx"],
    },
    {
      name: "a testing index from production code",
      source: 'import { f } from "../api/testing";',
      deep: ["messenger/Chat.tsx: ../api/testing"],
    },
    {
      name: "a mock of a deep module",
      source: 'vi.mock("../api/client", () => ({}));',
      deep: ["messenger/Chat.tsx: ../api/client"],
    },
    {
      name: "an actual import of a deep module",
      source: 'const real = await vi.importActual("../localdb/localDb");',
      deep: ["messenger/Chat.tsx: ../localdb/localDb"],
    },
    {
      name: "a deep require",
      source: 'const { x } = require("../api/client");',
      deep: ["messenger/Chat.tsx: ../api/client"],
    },
    {
      name: "a deep import in a type",
      source: 'let x: import("../api/types").User;',
      deep: ["messenger/Chat.tsx: ../api/types"],
    },
    { name: "a deep import inside the folder", source: 'import { x } from "./parts/list";', deep: [] },
    { name: "a stylesheet of another folder", source: 'import "../styles/chat.css";', deep: [] },
    { name: "a package", source: 'import { useState } from "react";', deep: [] },
  ])("$name", ({ source, deep }) => {
    expect(deepImports(fixture({ "messenger/Chat.tsx": source }))).toEqual(deep);
  });

  it("lets tests and test doubles use a folder's testing index, but nothing deeper", () => {
    const files = fixture({
      "messenger/Chat.test.tsx":
        'import { fake } from "../api/testing";\nimport { f } from "../api/testing/fakeFetch";',
      "messenger/testing/fakeChat.ts": 'import { fake } from "../../api/testing";',
    });
    expect(deepImports(files)).toEqual(["messenger/Chat.test.tsx: ../api/testing/fakeFetch"]);
  });

  it("reads plain scripts and declarations too, JSDoc types included", () => {
    const files = fixture({
      "localdb/testing/commands.js": '/** @param {import("../../api/types").User} user */\nexport function f(user) {}',
      "localdb/testing/commands.d.ts": 'import type { User } from "../../api/types";',
    });
    expect(deepImports(files)).toEqual([
      "localdb/testing/commands.js: ../../api/types",
      "localdb/testing/commands.d.ts: ../../api/types",
    ]);
  });

  it("holds the entry point at the web root to the same rule", () => {
    const files = fixture({ "main.tsx": 'import { App } from "./shell";\nimport { x } from "./shell/App";' });
    expect(deepImports(files)).toEqual(["main.tsx: ./shell/App"]);
  });

  it("finds folders that depend on each other, also round a loop and through types", () => {
    const files = fixture({
      "api/types.ts": 'import type { User } from "../session";',
      "session/user.ts": 'import { isRecord } from "../api";',
      "ui/Avatar.tsx": 'import { x } from "../shell";',
      "shell/App.tsx": 'import { y } from "../messenger";',
      "messenger/Chat.tsx": 'import { z } from "../ui";',
      "localdb/db.ts": 'import { SqlDatabase } from "../api";',
    });
    expect(folderCycles(files)).toEqual(["api -> session -> api", "messenger -> ui -> shell -> messenger"]);
  });
});

describe("the web UI's folders", () => {
  const files = sourceFiles(webRoot);

  it("import each other only through their index", () => {
    expect(files.size).toBeGreaterThan(0);
    expect(deepImports(files)).toEqual([]);
  });

  it("do not depend on each other in a loop", () => {
    expect(folderCycles(files)).toEqual([]);
  });
});
