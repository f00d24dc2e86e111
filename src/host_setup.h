#pragma once

#include "platform/app_builder.h"
#include "platform/media/gst_voice_backend.h"

namespace tarvo::host {

// What the start routine puts into the builder before the configuration exists: the five
// facilities in their fixed order, then the voice room (its media as the build says), the empty
// update state and the own-command dispatcher.
void set_up_builder(platform::AppBuilder& builder, platform::media::MediaSettings media = {});

}  // namespace tarvo::host
