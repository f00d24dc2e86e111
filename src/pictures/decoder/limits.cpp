#include "src/pictures/decoder/limits.h"

#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tarvo::pictures {

namespace {

Expected<void> set_limit(int resource, const char* name, rlim_t soft, rlim_t hard) {
  const rlimit limit{soft, hard};
  if (setrlimit(resource, &limit) != 0)
    return failure(std::string("the decoder could not limit its ") + name + ": " + std::strerror(errno));
  return {};
}

Expected<void> end_with_parent() {
  // A process left behind by a parent that died would otherwise go on spending.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
    return failure(std::string("the decoder could not tie itself to the host: ") + std::strerror(errno));
  return {};
}

}  // namespace

Expected<void> restrict_this_decoder() {
  if (auto tied = end_with_parent(); !tied) return tied;
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    return failure(std::string("the decoder could not restrict itself: ") + std::strerror(errno));
  mallopt(M_ARENA_MAX, 1);
  for (auto set : {set_limit(RLIMIT_CORE, "core dumps", 0, 0), set_limit(RLIMIT_FSIZE, "file size", 0, 0),
                   set_limit(RLIMIT_NOFILE, "descriptors", kDecoderDescriptors, kDecoderDescriptors)})
    if (!set) return set;
  return {};
}

Expected<void> limit_this_process(const DecoderLimits& limits) {
  if (auto tied = end_with_parent(); !tied) return tied;
  const rlim_t memory = limits.memory_bytes;
  const rlim_t seconds = limits.cpu_seconds;
  // Past the soft CPU limit the kernel sends SIGXCPU, whose default ends the process; the hard one a second
  // later kills it whatever it does with that signal.
  for (auto set : {set_limit(RLIMIT_DATA, "memory", memory, memory),
                   set_limit(RLIMIT_AS, "address space", memory + kAddressHeadroom, memory + kAddressHeadroom),
                   set_limit(RLIMIT_CPU, "CPU time", seconds, seconds + 1)})
    if (!set) return set;
  return {};
}

}  // namespace tarvo::pictures
