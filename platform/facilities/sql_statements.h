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
// Like execute, answering the rows of every statement as objects keyed by column name.
[[nodiscard]] Expected<Json> select(sqlite3* db, std::string_view query, const Json& values);

}  // namespace tarvo::platform::sql
