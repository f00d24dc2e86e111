import type { Database, SqlJsStatic } from "sql.js";

export interface SqlHostCommands {
  /** Open databases by connection string. */
  files: Map<string, Database>;
  /** True for a command this table answers. */
  has(cmd: string): boolean;
  /** The command's answer; a refusal rejects with the host's text. */
  answer(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
}

export function createSqlHostCommands(
  engine: Promise<SqlJsStatic> | SqlJsStatic,
  dataDir: string,
  files?: Map<string, Database>,
): SqlHostCommands;
