#pragma once

#include "platform/expected.h"
#include "platform/json.h"

namespace tarvo::host {

// What an own command's body answers: a JSON value, or a failure text the page receives as a
// plain string. Records keep the field order they were built in (AppEntry, AppUpdate).
using Outcome = Expected<OrderedJson>;

}  // namespace tarvo::host
