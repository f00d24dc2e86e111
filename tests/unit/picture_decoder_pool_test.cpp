/*
 * Tests the pool that hands pictures to separate decoder processes, both by the answers it gives
 * and by what the kernel shows of those processes under /proc. The helpers find this process's
 * children that run a given decoder program and read their CPU time, so a test can tell whether a
 * decoder was kept, replaced or is busy. Such a count covers the whole test process, not one pool,
 * so it holds while no other pool with the same program is alive. Most tests decode a small
 * picture first, because decoders start when a picture first needs one. The last test starts no
 * decoder and feeds made-up endings straight to picture_outcome.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/pictures/decoder_pool.h"
#include "support/picture_writers.h"

namespace {

using tarvo::pictures::Box;
using tarvo::pictures::Copy;
using tarvo::pictures::DecodeEnding;
using tarvo::pictures::DecoderPool;
using tarvo::pictures::DecoderSettings;
using tarvo::pictures::picture_outcome;
using tarvo::pictures::PictureOutcome;
using namespace tarvo::testing;
using namespace std::chrono_literals;

// The test build's decoder: the shipped one, but for what a picture can ask of it (spin, reach past its seal).
DecoderSettings seal_test_decoder() { return DecoderSettings{.program = TARVO_PICTURE_DECODER_SEAL_TEST}; }
DecoderSettings shipped_decoder() { return DecoderSettings{.program = TARVO_PICTURE_DECODER}; }

std::string small_png() { return halves(64, 32, ".png"); }

// The children of `pid` as the kernel lists them, over all its threads.
std::set<pid_t> children_of(pid_t pid) {
  std::set<pid_t> out;
  // Taking an error code makes a process that is already gone give an empty set instead of an
  // exception.
  std::error_code error;
  // The kernel keeps a list for each thread that forked, and the tests call decode from several
  // threads, so reading the main thread's list alone could miss decoders.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream list(task.path() / "children");
    pid_t child = 0;
    while (list >> child) out.insert(child);
  }
  return out;
}

// This process's decoders: its children that run the decoder program.
std::set<pid_t> decoders(const DecoderSettings& settings) {
  std::set<pid_t> out;
  for (const pid_t child : children_of(getpid())) {
    std::error_code error;
    // A child that has ended but is not yet reaped has no readable link and is skipped. One that
    // has forked but not yet run its program still shows the test's own and does not match.
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", error);
    // Compares the files themselves and not their paths, so two spellings of one path still match.
    if (!error && std::filesystem::equivalent(exe, settings.program, error)) out.insert(child);
  }
  return out;
}

// Polls for a state, for as long as a busy machine may need.
template <class F>
auto wait_for(F&& probe, std::chrono::seconds within = 60s) {
  // The steady clock does not jump when the system time is set.
  const auto until = std::chrono::steady_clock::now() + within;
  for (;;) {
    auto value = probe();
    // The last value is returned on a timeout too, so callers must check it. The probe runs at
    // least once, and its value has to convert to bool.
    if (value || std::chrono::steady_clock::now() > until) return value;
    std::this_thread::sleep_for(10ms);
  }
}

// The CPU time a process has spent, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The second field is the program's name in brackets, which may itself hold spaces or brackets.
  // Cutting two characters past the last ')' leaves the text starting at field 3.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  // The count starts at 3 to match the numbering in proc(5), where utime is field 14 and stime
  // field 15.
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

// Whether the decoder spins on a picture: a third of a second of CPU more than it had spent before.
bool spinning(pid_t decoder, long before) { return cpu_ticks(decoder) > before + sysconf(_SC_CLK_TCK) / 3; }

std::string field(pid_t pid, const std::string& file) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::stringstream text;
  // Files under /proc report a size of zero, so the text is read to its end and not by its size.
  text << in.rdbuf();
  return text.str();
}

// JPEGs and PNGs take turns, so the same process must go from one format to the other and back
// without being replaced.
TEST(DecoderPool, OneStartedDecoderDecodesPictureAfterPicture) {
  DecoderPool pool(shipped_decoder());
  for (int i = 0; i < 12; ++i) {
    const auto copy = pool.decode(i % 2 ? halves(64, 32, ".jpg") : small_png(), {64, 32});
    ASSERT_TRUE(copy.has_value()) << i << ": " << copy.error().text;
    EXPECT_EQ((std::pair{copy->width, copy->height}), (std::pair{64, 32})) << i;
  }
  // The pool is still alive here, so its decoder is running and can be counted.
  EXPECT_EQ(decoders(shipped_decoder()).size(), 1u) << "a decoder was started for a picture";
}

// The second argument of the pool is how many pictures may be decoded at once. A single picture is
// enough to start all three decoders, so later callers need not wait for a start.
TEST(DecoderPool, ThePicturesFirstNeedStartsAsManyDecodersAsMayDecodeAtOnce) {
  DecoderPool pool(shipped_decoder(), 3);
  ASSERT_TRUE(pool.decode(small_png(), {64, 64}).has_value());
  EXPECT_EQ(decoders(shipped_decoder()).size(), 3u);
  // Three callers at once each find one ready.
  std::vector<std::future<PictureOutcome<Copy>>> copies;
  // launch::async gives each caller a thread of its own. The futures are declared after the pool,
  // so they are destroyed, and their threads waited for, while the pool still exists.
  for (int i = 0; i < 3; ++i)
    copies.push_back(std::async(std::launch::async, [&] { return pool.decode(small_png(), {64, 64}); }));
  for (auto& copy : copies) EXPECT_TRUE(copy.get().has_value());
  EXPECT_EQ(decoders(shipped_decoder()).size(), 3u);
}

TEST(DecoderPool, ADecoderIsSealedWithNoEnvironmentFileOrDescriptorOfTheHosts) {
  DecoderPool pool(shipped_decoder());
  // A decoded picture proves that the decoder has finished starting, so what is read below is its
  // state at work.
  ASSERT_TRUE(pool.decode(small_png(), {64, 64}).has_value());
  const auto started = decoders(shipped_decoder());
  ASSERT_EQ(started.size(), 1u);
  const pid_t decoder = *started.begin();
  EXPECT_EQ(field(decoder, "environ"), "");
  std::vector<std::string> fds;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(decoder) + "/fd"))
    fds.push_back(fd.path().filename().string());
  // Directory entries come in no set order, so the names are sorted before they are compared.
  std::sort(fds.begin(), fds.end());
  // These are standard input, output and error. A further number would be a descriptor inherited
  // from the host or opened and left open.
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
  const std::string status = field(decoder, "status");
  // Mode 2 is seccomp's filter mode, and NoNewPrivs at 1 keeps the process from gaining privileges
  // through a program it runs.
  EXPECT_NE(status.find("Seccomp:\t2"), std::string::npos) << status;
  EXPECT_NE(status.find("NoNewPrivs:\t1"), std::string::npos) << status;
  const std::string limits = field(decoder, "limits");
  // The run of spaces is the kernel's own column layout and must match exactly. A limit of zero
  // means that no regular file can be written to.
  EXPECT_NE(limits.find("Max file size             0"), std::string::npos) << limits;
  EXPECT_NE(limits.find("Max open files            8"), std::string::npos) << limits;
  // Not one of libvips' optional modules (PDF, HEIF, ImageMagick and the rest) is loaded.
  EXPECT_EQ(field(decoder, "maps").find("vips-modules"), std::string::npos);
}

TEST(DecoderPool, APhotoWithAColourProfileDecodesUnderTheSeal) {
  // A photo as WebKit's canvas writes one (600 x 300, EXIF orientation 6, an ICC profile): reading its profile
  // asks for the local time, which once made the decoder reach for /etc/localtime past its seal.
  std::ifstream in(std::string(TARVO_UNIT_FIXTURES) + "/photo-with-colour-profile.jpg", std::ios::binary);
  const std::string photo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing fixture would otherwise look like a picture that the decoder refused.
  ASSERT_FALSE(photo.empty());
  DecoderPool pool(shipped_decoder());
  // The second round shows that reading a profile leaves the pool fit to take such a photo again.
  for (int i = 0; i < 2; ++i) {
    const auto copy = pool.decode(photo, {28, 28});
    ASSERT_TRUE(copy.has_value()) << copy.error().text;
    EXPECT_EQ((std::pair{copy->width, copy->height}), (std::pair{28, 28}));
  }
}

// The words added after the PNG's own bytes are what the test build's decoder acts on. The failure
// must be final, not passing, since the same picture would end the next decoder in the same way.
TEST(DecoderPool, ADecoderThatReachesPastItsSealIsEndedAndCostsThatPictureAlone) {
  DecoderPool pool(seal_test_decoder());
  ASSERT_TRUE(pool.decode(small_png(), {64, 64}).has_value());
  for (const char* reach : {"reach for a file", "reach for a socket"}) {
    const auto before = decoders(seal_test_decoder());
    const auto copy = pool.decode(small_png() + reach, {64, 64});
    ASSERT_FALSE(copy.has_value()) << reach;
    EXPECT_FALSE(copy.error().passing) << reach;
    EXPECT_EQ(copy.error().text, "the picture's decoder was ended by its seal") << reach;
    const auto next = pool.decode(small_png(), {64, 64});
    EXPECT_TRUE(next.has_value()) << reach << ": " << next.error().text;
    // Another decoder took its place.
    const auto after = decoders(seal_test_decoder());
    // One decoder before and one after, in sets that differ, means that the process is a new one.
    EXPECT_EQ(after.size(), 1u) << reach;
    EXPECT_NE(after, before) << reach;
  }
}

TEST(DecoderPool, ADecoderKilledFromOutsideMidPictureIsPassingAndTheNextPictureDecodes) {
  DecoderPool pool(seal_test_decoder());
  ASSERT_TRUE(pool.decode(small_png(), {64, 64}).has_value());
  const pid_t decoder = *decoders(seal_test_decoder()).begin();
  // Taken before the picture is handed over, so the CPU time spent on starting and on the first
  // picture is not mistaken for spinning.
  const long before = cpu_ticks(decoder);
  // decode blocks until there is an answer, so it runs on another thread while this one finds the
  // decoder and kills it.
  auto copy = std::async(std::launch::async, [&] { return pool.decode("spin until stopped", {64, 64}); });
  ASSERT_TRUE(wait_for([&] { return spinning(decoder, before); })) << "the decoder did not take the picture";
  // As the out-of-memory killer would.
  ASSERT_EQ(kill(decoder, SIGKILL), 0);
  const auto outcome = copy.get();
  ASSERT_FALSE(outcome.has_value());
  // The picture did not cause this death, so it deserves another try.
  EXPECT_TRUE(outcome.error().passing) << outcome.error().text;
  const auto next = pool.decode(small_png(), {64, 64});
  EXPECT_TRUE(next.has_value()) << next.error().text;
  const auto now = decoders(seal_test_decoder());
  EXPECT_EQ(now.size(), 1u);
  // The count alone could be met by the old process, so its number must be gone as well.
  EXPECT_EQ(now.count(decoder), 0u);
}

TEST(DecoderPool, APicturePastALimitCostsThatPictureAlone) {
  DecoderSettings settings = seal_test_decoder();
  settings.memory_bytes = 64ULL << 20;
  // A picture that spins then ends after about a second of CPU time.
  settings.cpu_seconds = 1;
  DecoderPool pool(settings);
  ASSERT_TRUE(pool.decode(small_png(), {64, 64}).has_value());
  const auto before = decoders(settings);

  // Decoded whole before it can shrink: 4096 x 4096 x 3 bytes are more than this decoder may hold. Its
  // allocation fails, libvips gives the picture up, and the decoder goes on.
  const auto over = pool.decode(interlaced_png(4096, 4096), {96, 96});
  ASSERT_FALSE(over.has_value()) << "a copy within 64 MiB";
  EXPECT_FALSE(over.error().passing) << over.error().text;
  EXPECT_TRUE(pool.decode(small_png(), {64, 64}).has_value());
  // The same process numbers as before: the failed allocation did not cost the pool its decoder.
  EXPECT_EQ(decoders(settings), before);

  // Past its CPU time the kernel ends the decoder; another takes the next picture.
  for (int i = 0; i < 2; ++i) {
    const auto spun = pool.decode("spin until stopped", {96, 96});
    ASSERT_FALSE(spun.has_value());
    EXPECT_FALSE(spun.error().passing) << spun.error().text;
    EXPECT_EQ(spun.error().text, "the picture took more than the decoder's 1 seconds of CPU time");
    EXPECT_TRUE(pool.decode(small_png(), {64, 64}).has_value());
  }
}

TEST(DecoderPool, APictureSilentPastTheWallTimeIsRefusedAndItsDecoderReplaced) {
  DecoderSettings settings = seal_test_decoder();
  // The CPU limit keeps its default of 10 seconds, so a spinning picture meets the wall time first
  // and the answer names that limit.
  settings.wall = 1s;
  DecoderPool pool(settings);
  const auto copy = pool.decode("spin until stopped", {64, 64});
  ASSERT_FALSE(copy.has_value());
  EXPECT_FALSE(copy.error().passing);
  EXPECT_EQ(copy.error().text, "the picture was not decoded within 1 seconds");
  settings.wall = 60s;
  // A pool with a long wall time takes the ordinary picture, so a slow start on a busy machine is
  // not counted against it.
  DecoderPool patient(settings);
  EXPECT_TRUE(patient.decode(small_png(), {64, 64}).has_value());
}

TEST(DecoderPool, ClosingEndsEveryDecoderAndAnswersEveryCaller) {
  DecoderSettings settings = seal_test_decoder();
  // Both limits are set far beyond the test's length, so that closing the pool is what ends the
  // pictures and not a limit.
  settings.wall = 10min;
  settings.cpu_seconds = 600;
  DecoderPool pool(settings, 2);
  std::vector<std::future<PictureOutcome<Copy>>> copies;
  for (int i = 0; i < 2; ++i)
    copies.push_back(std::async(std::launch::async, [&] { return pool.decode("spin until stopped", {64, 64}); }));
  // Both pictures are being decoded (by two decoders of the two or three the callers started).
  const bool both = wait_for([&] {
    std::size_t busy = 0;
    // The decoders start during the test, so there is no earlier reading to subtract and their
    // whole CPU time is measured from 0.
    for (const pid_t decoder : decoders(settings)) busy += spinning(decoder, 0);
    return busy == 2;
  });
  // A failed assertion leaves the test, and the destructor of a future from std::async waits for
  // its thread, so the callers have to be answered first.
  if (!both) pool.end_all();  // so the callers' threads are not waited for ten minutes
  ASSERT_TRUE(both) << "two pictures were not being decoded";

  pool.end_all();
  for (auto& copy : copies) {
    // Waiting with a bound reports a caller that was never answered, where get() would simply
    // block.
    ASSERT_EQ(copy.wait_for(60s), std::future_status::ready) << "a caller still waits";
    const auto outcome = copy.get();
    ASSERT_FALSE(outcome.has_value());
    // Closing says nothing about the picture, so it may be tried again later.
    EXPECT_TRUE(outcome.error().passing);
    EXPECT_EQ(outcome.error().text, "the program is closing");
  }
  // A closed pool stays closed: a new picture gets the same answer and does not start a decoder.
  const auto later = pool.decode(small_png(), {64, 64});
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error().text, "the program is closing");
  // Polled, as a process may take a moment to go. The pool has not been destroyed yet, so end_all
  // alone must have ended the decoders.
  EXPECT_TRUE(wait_for([&] { return decoders(settings).empty(); })) << "a decoder outlived the closing";
}

// A program that cannot run is a final failure, not a passing one. The reasons are compared by
// their beginning, which leaves room for detail after them.
TEST(DecoderPool, ADecoderThatCannotStartSaysWhy) {
  struct Case {
    std::string name;
    std::filesystem::path program;
    bool passing;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"missing", "/nonexistent/tarvo-picture-decoder", false, "the picture's decoder could not be started"},
      // A program that leaves at once, as a decoder whose libraries are missing does.
      {"leaving at once", "/bin/false", false, "the picture's decoder could not start (exit code 1)"},
  };
  for (const auto& c : cases) {
    DecoderPool pool(DecoderSettings{.program = c.program});
    const auto copy = pool.decode(small_png(), {64, 64});
    ASSERT_FALSE(copy.has_value()) << c.name;
    EXPECT_EQ(copy.error().passing, c.passing) << c.name;
    EXPECT_TRUE(copy.error().text.starts_with(c.reason)) << c.name << ": " << copy.error().text;
  }
}

// Ending, answer, settings and box go in and an outcome comes out, so deaths that are hard to
// bring about, such as a failed fork, can be tried as plain values.
TEST(PictureOutcome, HowAPicturesChildEndedSaysWhetherItIsTriedAgain) {
  const DecoderSettings settings = shipped_decoder();
  const Box box{64, 64};
  const std::string png = halves(64, 32, ".png");
  // An answer is one line with the type, width, height and frame count, followed directly by the
  // picture's bytes.
  const std::string answer = "copy image/png 64 32 1\n" + png;
  const auto signalled = [](int signal) { return signal; };  // waitpid's status for a death by that signal
  // A wait status keeps the exit code in its second byte, so a code of 1 becomes 256, while the
  // low bits that hold a signal stay zero.
  const auto exited = [](int code) { return code << 8; };
  struct Case {
    std::string name;
    DecodeEnding ending;
    std::string answer;
    bool copy;
    bool passing;
    std::string reason;
  };
  // SIGKILL alone does not tell who sent it, so the CPU time decides against the default limit of
  // 10 seconds: 3,000,000 microseconds is below it and passing, 11,000,000 is past it and the
  // picture's own doing. Where started is false, status holds an errno value and not a wait
  // status. The copy that fails the check announces 64 x 64 for a PNG of 64 x 32.
  const std::vector<Case> cases = {
      {"a copy", {.status = exited(0), .cpu_microseconds = 20'000}, answer, true, false, ""},
      {"killed from outside below its CPU time",
       {.status = signalled(SIGKILL), .cpu_microseconds = 3'000'000},
       "",
       false,
       true,
       "the picture's decoder was ended from outside"},
      {"killed by the hard CPU limit",
       {.status = signalled(SIGKILL), .cpu_microseconds = 11'000'000},
       "",
       false,
       false,
       "the picture took more than the decoder's 10 seconds of CPU time"},
      {"past the soft CPU limit",
       {.status = signalled(SIGXCPU), .cpu_microseconds = 10'000'000},
       "",
       false,
       false,
       "the picture took more than the decoder's 10 seconds of CPU time"},
      {"ended by its seal",
       {.status = signalled(SIGSYS)},
       "",
       false,
       false,
       "the picture's decoder was ended by its seal"},
      {"crashed", {.status = signalled(SIGSEGV)}, "", false, false, "the picture's decoder ended on it ("},
      {"aborted", {.status = signalled(SIGABRT)}, "", false, false, "the picture's decoder ended on it ("},
      {"failed without an answer",
       {.status = exited(1)},
       "",
       false,
       false,
       "the picture's decoder failed on it (exit code 1)"},
      {"refused",
       {.status = exited(0)},
       "refused not a PNG, JPEG, GIF or WebP picture\n",
       false,
       false,
       "not a PNG, JPEG, GIF or WebP picture"},
      {"said nothing", {.status = exited(0)}, "", false, false, "the picture's decoder gave no answer"},
      {"answered nonsense",
       {.status = exited(0)},
       "copy image/bmp 1 1 1\n",
       false,
       false,
       "the picture's decoder gave an answer the host cannot read"},
      {"a copy that fails the check",
       {.status = exited(0)},
       "copy image/png 64 64 1\n" + png,
       false,
       false,
       "the picture's decoder announced a copy of 64 x 64"},
      {"no process to fork now",
       {.started = false, .status = EAGAIN},
       "",
       false,
       true,
       "the picture's decoder could not be started now"},
      {"no memory to fork now",
       {.started = false, .status = ENOMEM},
       "",
       false,
       true,
       "the picture's decoder could not be started now"},
  };
  for (const auto& c : cases) {
    const auto outcome = picture_outcome(c.ending, c.answer, settings, box);
    ASSERT_EQ(outcome.has_value(), c.copy) << c.name << ": " << (outcome ? "a copy" : outcome.error().text);
    // A copy has no error to read, so the checks below are for failures.
    if (c.copy) continue;
    EXPECT_EQ(outcome.error().passing, c.passing) << c.name;
    EXPECT_TRUE(outcome.error().text.starts_with(c.reason)) << c.name << ": " << outcome.error().text;
  }
}

}  // namespace
