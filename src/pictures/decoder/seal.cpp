#include "src/pictures/decoder/seal.h"

#include <linux/sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>

namespace tarvo::pictures {

namespace {

// What decoding a picture takes, found by running every kind of picture under strace: glibc's allocator
// and libvips' worker threads (clone with CLONE_THREAD, their robust lists, restartable sequences,
// names and signal masks), reading the picture and writing the answer, the clocks libvips times its work
// with, and the end.
constexpr int kPictureCalls[] = {
    SCMP_SYS(read),
    SCMP_SYS(write),
    SCMP_SYS(readv),
    SCMP_SYS(writev),
    SCMP_SYS(close),
    SCMP_SYS(brk),
    SCMP_SYS(munmap),
    SCMP_SYS(mremap),
    SCMP_SYS(madvise),
    SCMP_SYS(futex),
    SCMP_SYS(set_robust_list),
    SCMP_SYS(get_robust_list),
    SCMP_SYS(rseq),
    SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(rt_sigreturn),
    SCMP_SYS(sigaltstack),
    SCMP_SYS(clock_gettime),
    SCMP_SYS(clock_getres),
    SCMP_SYS(gettimeofday),
    SCMP_SYS(clock_nanosleep),
    SCMP_SYS(nanosleep),
    SCMP_SYS(sched_yield),
    SCMP_SYS(getpid),
    SCMP_SYS(gettid),
    SCMP_SYS(getrandom),
    SCMP_SYS(sched_getaffinity),
    SCMP_SYS(exit),
    SCMP_SYS(exit_group),
    SCMP_SYS(fstat),
    SCMP_SYS(newfstatat),
    SCMP_SYS(lseek),
    SCMP_SYS(rt_sigaction),
};

// The decoder's own on top: the socket's messages with their descriptors, and each picture's CPU limit.
constexpr int kDecoderCalls[] = {
    SCMP_SYS(recvmsg),   SCMP_SYS(sendmsg),   SCMP_SYS(sendto),
    SCMP_SYS(prlimit64), SCMP_SYS(setrlimit), SCMP_SYS(getrusage),
};

std::string failed(const char* what, int error) {
  return std::string("the decoder could not seal itself: ") + what + " (" + std::strerror(-error) + ")";
}

// Memory that never becomes code, and clone3 answered "not here", so that glibc falls back to clone, whose
// flags a filter can read.
int add_decoding_calls(scmp_filter_ctx filter) {
  for (const int call : kPictureCalls)
    if (const int error = seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0)) return error;
  for (const int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)})
    if (const int error = seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)))
      return error;
  if (const int error = seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0)) return error;
  // libvips and GLib name their threads.
  return seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1, SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME));
}

}  // namespace

Expected<void> seal_decoder() {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
  if (!filter) return failure("the decoder could not seal itself: no filter");
  struct Release {
    scmp_filter_ctx filter;
    ~Release() { seccomp_release(filter); }
  } release{filter};
  if (const int error = add_decoding_calls(filter)) return failure(failed("the decoding calls", error));
  for (const int call : kDecoderCalls)
    if (const int error = seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0))
      return failure(failed("the decoder's calls", error));
  // A thread of libvips', never a process.
  if (const int error = seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                                         SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)))
    return failure(failed("clone", error));
  // No new privileges is set by the decoder before, so loading the filter needs no prctl.
  if (const int error = seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 0)) return failure(failed("attribute", error));
  if (const int error = seccomp_load(filter)) return failure(failed("loading the filter", error));
  return {};
}

}  // namespace tarvo::pictures
