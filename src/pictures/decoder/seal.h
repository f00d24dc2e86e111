#pragma once

#include "platform/expected.h"

namespace tarvo::pictures {

// The decoder's system-call filter, set once its libraries are loaded; a call outside it ends the process at
// once (SIGSYS). It allows reading and writing the descriptors the decoder holds, taking the next picture's
// from the host's socket and answering there, memory that never becomes code, threads but no new process,
// clocks, its CPU limit and its end: no file is opened, no socket made, no program run.
[[nodiscard]] Expected<void> seal_decoder();

}  // namespace tarvo::pictures
