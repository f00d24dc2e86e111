#pragma once

#include <string>
#include <string_view>

#include "platform/json.h"

struct sqlite3;

namespace tarvo::platform::sql {

// What one command did on a connection: its answer, or SQLite's own error text.
struct Outcome {
  bool ok = false;
  Json value;
  std::string error;
};

// Runs every statement of `query` in order. `values` fill the "?" placeholders in order,
// statement after statement; they are bound, never spliced into the text.
// Answers {"rowsAffected", "lastInsertId"}.
[[nodiscard]] Outcome execute(sqlite3* db, std::string_view query, const Json& values);
// Like execute, answering the rows of every statement as objects keyed by column name.
[[nodiscard]] Outcome select(sqlite3* db, std::string_view query, const Json& values);

}  // namespace tarvo::platform::sql
