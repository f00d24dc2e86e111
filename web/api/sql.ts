import { invoke } from "./bridge";

/** Values bound to the "?" placeholders of a statement, in order. */
export type SqlValue = string | number | boolean | null;

/** A row of a select, keyed by column name. */
export type SqlRow = Record<string, unknown>;

/** The rows of a select as lists, each in the order of `columns`: the names come once, not on every row. */
export interface SqlRowLists {
  columns: string[];
  rows: unknown[][];
}

function isRowLists(answer: unknown): answer is SqlRowLists {
  if (typeof answer !== "object" || answer === null) return false;
  const { columns, rows } = answer as Partial<SqlRowLists>;
  return Array.isArray(columns) && Array.isArray(rows) && rows.every(Array.isArray);
}

/**
 * An open database of the host's SQL facility. The connection string the host answered on load names
 * the database in every later command. It is never closed: the connection lives as long as the page.
 */
export class SqlDatabase {
  readonly path: string;

  constructor(path: string) {
    this.path = path;
  }

  /** Opens (and creates when missing) the database behind a "sqlite:<absolute path>" connection string. */
  static async load(connection: string): Promise<SqlDatabase> {
    const answered = await invoke<string>("plugin:sql|load", { db: connection });
    return new SqlDatabase(typeof answered === "string" && answered !== "" ? answered : connection);
  }

  async execute(query: string, values: SqlValue[] = []): Promise<void> {
    await invoke("plugin:sql|execute", { db: this.path, query, values });
  }

  async select<T extends SqlRow = SqlRow>(query: string, values: SqlValue[] = []): Promise<T[]> {
    const rows = await invoke<T[] | null>("plugin:sql|select", { db: this.path, query, values });
    return Array.isArray(rows) ? rows : [];
  }

  /**
   * Like select, with the rows as lists under the column names given once: less for the host to write
   * and the page to read, for reads of thousands of rows.
   */
  async selectLists(query: string, values: SqlValue[] = []): Promise<SqlRowLists> {
    const answer = await invoke<unknown>("plugin:sql|select", { db: this.path, query, values, rowForm: "arrays" });
    return isRowLists(answer) ? answer : { columns: [], rows: [] };
  }
}
