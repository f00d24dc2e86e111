#pragma once

#include "platform/app_builder.h"

namespace tarvo::host {

// What the start routine puts into the builder before the configuration exists: the five
// facilities in their fixed order, the empty update state and the own-command dispatcher.
void set_up_builder(platform::AppBuilder& builder);

}  // namespace tarvo::host
