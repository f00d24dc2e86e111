#pragma once

#include <string>
#include <string_view>

#include "platform/expected.h"
#include "platform/json.h"

struct sqlite3;

namespace tarvo::platform::sql {

// Runs every statement of `query` in order. `values` fill the "?" placeholders in order,
// statement after statement; they are bound, never spliced into the text.
// Answers {"rowsAffected", "lastInsertId"}, or SQLite's own error text.
[[nodiscard]] Expected<Json> execute(sqlite3* db, std::string_view query, const Json& values);
// How select answers its rows.
enum class RowForm {
  objects,  // a list of rows, each an object keyed by column name
  // {"columns": [names], "rows": [[values in the columns' order]]}: the names once instead of on
  // every row, which is smaller to send and quicker to read for a page that reads thousands of rows.
  // The columns are those of the statement that gave the first row (none without rows); a statement
  // giving rows with other columns fails the call.
  arrays,
};

// Like execute, answering the rows of every statement in the form asked for.
[[nodiscard]] Expected<Json> select(sqlite3* db, std::string_view query, const Json& values,
                                    RowForm form = RowForm::objects);

}  // namespace tarvo::platform::sql
