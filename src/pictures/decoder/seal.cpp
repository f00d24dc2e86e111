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

// The decoder's own on top: the socket's messages with their descriptors, forking and waiting for the
// child, and what the child does before its own filter is in force (its limits, descriptors and filter).
constexpr int kDecoderCalls[] = {
    SCMP_SYS(recvmsg),   SCMP_SYS(sendmsg), SCMP_SYS(sendto), SCMP_SYS(wait4), SCMP_SYS(getppid), SCMP_SYS(prlimit64),
    SCMP_SYS(setrlimit), SCMP_SYS(dup2),    SCMP_SYS(dup3),   SCMP_SYS(fcntl), SCMP_SYS(seccomp), SCMP_SYS(getrusage),
};

std::string failed(const char* what, int error) {
  return std::string("the decoder could not seal itself: ") + what + " (" + std::strerror(-error) + ")";
}

// Calls every filter shares: memory that never becomes code, and clone3 answered "not here", so that
// glibc falls back to clone, whose flags a filter can read.
int add_common(scmp_filter_ctx filter) {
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

Expected<DecoderSeal> DecoderSeal::prepare() {
  scmp_filter_ctx decoder = seccomp_init(SCMP_ACT_KILL_PROCESS);
  scmp_filter_ctx picture = seccomp_init(SCMP_ACT_KILL_PROCESS);
  DecoderSeal seal(decoder, picture);
  if (!decoder || !picture) return failure("the decoder could not seal itself: no filter");
  if (const int error = add_common(decoder)) return failure(failed("the common calls", error));
  if (const int error = add_common(picture)) return failure(failed("the common calls", error));
  for (const int call : kDecoderCalls)
    if (const int error = seccomp_rule_add(decoder, SCMP_ACT_ALLOW, call, 0))
      return failure(failed("the decoder's calls", error));
  // clone for a thread in a picture's child (the decoder's filter is in force there too), and for fork
  // in the decoder itself; the picture's filter takes the thread alone.
  if (const int error = seccomp_rule_add(decoder, SCMP_ACT_ALLOW, SCMP_SYS(clone), 0))
    return failure(failed("clone", error));
  if (const int error = seccomp_rule_add(picture, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                                         SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)))
    return failure(failed("clone", error));
  // The child's own settings before its filter: dying with the decoder.
  if (const int error =
          seccomp_rule_add(decoder, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1, SCMP_A0(SCMP_CMP_EQ, PR_SET_PDEATHSIG)))
    return failure(failed("prctl", error));
  // No new privileges is set by the decoder before either filter, so loading one needs no prctl.
  for (scmp_filter_ctx filter : {decoder, picture})
    if (const int error = seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 0)) return failure(failed("attribute", error));
  return seal;
}

DecoderSeal::DecoderSeal(DecoderSeal&& other) noexcept : decoder_(other.decoder_), picture_(other.picture_) {
  other.decoder_ = nullptr;
  other.picture_ = nullptr;
}

DecoderSeal::~DecoderSeal() {
  if (decoder_) seccomp_release(decoder_);
  if (picture_) seccomp_release(picture_);
}

Expected<void> DecoderSeal::seal_decoder() {
  if (const int error = seccomp_load(decoder_)) return failure(failed("loading the decoder's filter", error));
  return {};
}

Expected<void> DecoderSeal::seal_picture() {
  if (const int error = seccomp_load(picture_)) return failure(failed("loading the picture's filter", error));
  return {};
}

}  // namespace tarvo::pictures
