/*
 * Each kernel limit is set through one helper that turns a failure into text naming the limit. The
 * process-wide limits are set once at start-up, while the CPU limit is moved forward again for
 * each picture.
 */
#include "src/pictures/decoder/limits.h"

#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/time.h>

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

}  // namespace

Expected<void> restrict_this_decoder() {
  // A decoder left behind by a host that died would otherwise go on spending.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    return failure(std::string("the decoder could not restrict itself: ") + std::strerror(errno));
  mallopt(M_ARENA_MAX, 1);
  // The braced list makes all three calls before the loop looks at a result, so one failure does
  // not skip the others; the first is returned.
  for (auto set : {set_limit(RLIMIT_CORE, "core dumps", 0, 0), set_limit(RLIMIT_FSIZE, "file size", 0, 0),
                   set_limit(RLIMIT_NOFILE, "descriptors", kDecoderDescriptors, kDecoderDescriptors)})
    if (!set) return set;
  return {};
}

Expected<void> limit_this_process(const DecoderLimits& limits) {
  const rlim_t memory = limits.memory_bytes;
  // Soft equals hard, so an unprivileged process cannot raise either again; 1 GiB of memory gives
  // 1.5 GiB of address space.
  for (auto set : {set_limit(RLIMIT_DATA, "memory", memory, memory),
                   set_limit(RLIMIT_AS, "address space", memory + kAddressHeadroom, memory + kAddressHeadroom)})
    if (!set) return set;
  return limit_cpu_from_now(limits.cpu_seconds);
}

Expected<void> limit_cpu_from_now(unsigned seconds) {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0)
    return failure(std::string("the decoder could not read its CPU time: ") + std::strerror(errno));
  // Whole seconds spent so far, rounded up: the picture gets at least its seconds.
  const rlim_t spent = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
  // RLIMIT_CPU counts from the process's start: 2.3 s user and 1.1 s system make `spent` 4, so 10
  // more seconds set 14.
  return set_limit(RLIMIT_CPU, "CPU time", spent + seconds, RLIM_INFINITY);
}

}  // namespace tarvo::pictures
