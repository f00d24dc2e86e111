// The desktop host's path and SQL commands as the web UI uses them, answered over SQLite compiled to
// WebAssembly (sql.js): the unit tests' host fake and the browser tests' page host both answer through
// this one table, with the host's answers and failure texts. The function refers to nothing outside
// itself, because the browser fake hands its source text to the page.

/**
 * @param {Promise<import("sql.js").SqlJsStatic> | import("sql.js").SqlJsStatic} engine
 * @param {string} dataDir the folder answered for the application data code
 * @param {Map<string, import("sql.js").Database>} [files] open databases by connection string
 */
export function createSqlHostCommands(engine, dataDir, files = new Map()) {
  const APP_DATA_DIRECTORY = 14;

  const jsonType = (value) =>
    value === null ? "null" : Array.isArray(value) ? "array" : typeof value === "boolean" ? "boolean" : typeof value;
  const invalidArgs = (key, command, reason) => `invalid args \`${key}\` for command \`${command}\`: ${reason}`;

  // The bridge's argument reader: a missing key, or a value of another JSON type, is refused by name.
  const arg = (args, command, key, type, optional = false) => {
    const value = args[key];
    if (value === undefined || (optional && value === null)) {
      if (optional) return undefined;
      throw invalidArgs(key, command, `command ${command} missing required key ${key}`);
    }
    const isType = type === "integer" ? Number.isInteger(value) : type === "any" || jsonType(value) === type;
    if (!isType) {
      const wanted = type === "integer" ? "number" : type;
      throw invalidArgs(
        key,
        command,
        `[json.exception.type_error.302] type must be ${wanted}, but is ${jsonType(value)}`,
      );
    }
    return value;
  };

  const notLoaded = (db) => `database ${db} is not loaded`;
  const opened = (db) => {
    const database = files.get(db);
    if (!database) throw notLoaded(db);
    return database;
  };

  // How the host binds JSON: true and false as 1 and 0, whole numbers as 64-bit integers, lists and
  // objects as their JSON text.
  const bindable = (value) => {
    if (value === null || value === undefined) return null;
    if (typeof value === "boolean") return value ? 1 : 0;
    if (typeof value === "number") return Number.isSafeInteger(value) ? BigInt(value) : value;
    if (typeof value === "object") return JSON.stringify(value);
    return value;
  };
  // Blobs come back as lists of byte values.
  const answered = (value) => (value instanceof Uint8Array ? Array.from(value) : value);

  // sql.js has no parameter count of its own: binding n numbers fails once n passes the count (a null
  // would not tell, its binding ignores the failure). SQLite allows at most 32766 parameters.
  const parameterCount = (statement) => {
    for (let count = 0; count < 32766; count += 1) {
      try {
        statement.bind(new Array(count + 1).fill(0));
      } catch {
        return count;
      }
    }
    return 32766;
  };

  const countError = (needed, given) => `the query has ${needed} placeholders but ${given} values were given`;

  // Every statement of the query in turn, each taking its share of the values in order.
  const run = (database, query, values, onRow) => {
    if (query.includes("\0")) throw "the query contains a NUL character";
    let next = 0;
    let placeholders = 0;
    const statements = database.iterateStatements(query);
    try {
      for (const statement of statements) {
        const count = parameterCount(statement);
        placeholders += count;
        if (values.length - next < count) throw countError(placeholders, values.length);
        statement.bind(values.slice(next, next + count).map(bindable));
        next += count;
        // Surplus values mean the caller and the query disagree; said before the last statement runs.
        if (statements.getRemainingSQL().trim() === "" && next < values.length) {
          throw countError(placeholders, values.length);
        }
        while (statement.step()) onRow(statement);
      }
    } catch (error) {
      throw typeof error === "string" ? error : String(error?.message ?? error);
    }
    if (next < values.length) throw countError(placeholders, values.length);
  };

  const statementArgs = (args, command) => {
    const db = arg(args, command, "db", "string");
    const query = arg(args, command, "query", "string");
    const values = arg(args, command, "values", "any", true) ?? [];
    if (!Array.isArray(values)) throw invalidArgs("values", command, "expected a list of values");
    return { database: opened(db), query, values };
  };

  const commands = {
    "plugin:path|resolve_directory": (args) => {
      const code = arg(args, "resolve_directory", "directory", "integer");
      if (code !== APP_DATA_DIRECTORY) throw `unknown base directory: ${code}`;
      const sub = arg(args, "resolve_directory", "path", "string", true);
      return sub === undefined || sub === "" ? dataDir : `${dataDir}/${sub}`;
    },
    "plugin:path|join": (args) => arg(args, "join", "paths", "array").join("/"),
    "plugin:sql|load": async (args) => {
      const db = arg(args, "load", "db", "string");
      const file = db.startsWith("sqlite:") ? db.slice("sqlite:".length) : "";
      if (!file.startsWith("/") || file.endsWith("/") || file.includes("\0")) {
        throw `invalid database ${db}: expected "sqlite:" followed by an absolute file path`;
      }
      const SQL = await engine;
      if (!files.has(db)) files.set(db, new SQL.Database());
      return db;
    },
    "plugin:sql|execute": (args) => {
      const { database, query, values } = statementArgs(args, "execute");
      const totalChanges = () => Number(database.exec("SELECT total_changes()")[0].values[0][0]);
      const before = totalChanges();
      run(database, query, values, () => undefined);
      const lastInsertId = Number(database.exec("SELECT last_insert_rowid()")[0].values[0][0]);
      return { rowsAffected: totalChanges() - before, lastInsertId };
    },
    "plugin:sql|select": (args) => {
      const { database, query, values } = statementArgs(args, "select");
      const form = arg(args, "select", "rowForm", "string", true) ?? "objects";
      if (form !== "objects" && form !== "arrays")
        throw invalidArgs("rowForm", "select", 'expected "objects" or "arrays"');
      const rows = [];
      if (form === "objects") {
        run(database, query, values, (statement) => {
          const row = {};
          const columns = statement.getColumnNames();
          statement.get().forEach((value, index) => {
            row[columns[index]] = answered(value);
          });
          rows.push(row);
        });
        return rows;
      }
      // The column names once, each row a list in their order (those of the statement of the first row).
      let columns = [];
      let mismatch = false;
      run(database, query, values, (statement) => {
        const names = statement.getColumnNames();
        if (rows.length === 0) columns = names;
        else if (names.length !== columns.length || names.some((name, i) => name !== columns[i])) mismatch = true;
        rows.push(statement.get().map(answered));
      });
      if (mismatch) throw "the statements answer rows with different columns; ask for rows as objects";
      return { columns, rows };
    },
    "plugin:sql|close": (args) => {
      const db = arg(args, "close", "db", "string", true);
      if (db === undefined) {
        for (const database of files.values()) database.close();
        files.clear();
        return true;
      }
      opened(db).close();
      files.delete(db);
      return true;
    },
  };

  return {
    files,
    /** True for a command this table answers. */
    has: (cmd) => Object.prototype.hasOwnProperty.call(commands, cmd),
    /** The command's answer; a refusal rejects with the host's text. */
    answer: async (cmd, args = {}) => commands[cmd](args),
  };
}
