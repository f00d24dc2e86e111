#include "src/host.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "config/app_context.h"
#include "config/asset_store.h"
#include "platform/app_builder.h"
#include "platform/expected.h"
#include "platform/media/gst_voice_backend.h"
#include "src/host_setup.h"

namespace tarvo::host {

namespace {

constexpr int kStartupFailed = 101;
constexpr std::size_t kContextStack = 8 * 1024 * 1024;
// Linux keeps 15 bytes of a thread's name.
constexpr const char* kContextThreadName = "gen-app-context";

// A message on one line, whatever the failure's text holds.
std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", one_line(message).c_str());
  std::fflush(stderr);
  return kStartupFailed;
}

struct ContextJob {
  config::AssetStore assets;
  Expected<config::AppContext> context = failure("unknown failure");
};

void* build_context_thread(void* data) {
  // Named from inside: the thread may be done before its creator would get to it.
  pthread_setname_np(pthread_self(), kContextThreadName);
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = config::build_context(std::move(job->assets));
  } catch (const std::exception& e) {
    job->context = failure(e.what());
  }
  return nullptr;
}

// The configuration is one very deep build; it gets a thread with a stack that holds it.
int build_context_on_own_thread(ContextJob& job) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes)) return error;
  int error = pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  if (!error) error = pthread_create(&thread, &attributes, build_context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (error) return error;
  return pthread_join(thread, nullptr);
}

}  // namespace

int run_host(std::vector<std::string> start_args) {
  platform::AppBuilder builder;
#if defined(TARVO_AUTOMATION) && TARVO_AUTOMATION
  // The test build sends a tone and plays into nothing: window tests touch no real audio device.
  // Its voice rooms give a silent server less time, so the tests of one wait less, and hear fewer at
  // once, so a test reaches the bound with a room a two-core machine carries.
  const platform::media::MediaSettings media{
      .test_media = true, .room_limits = {.join_seconds = 8, .media_seconds = 8, .receive_sections = 80}};
#else
  const platform::media::MediaSettings media{};
#endif
  pictures::DecoderSettings decoder{.program = pictures::decoder_beside_executable()};
#if defined(TARVO_AUTOMATION) && TARVO_AUTOMATION
  // The test build's decoder may hold less, so a window test passes its memory limit with a picture
  // the test writes in a second.
  decoder.memory_bytes = 128ULL << 20;
  // The decoder that reaches past its seal when a picture asks it to, so a window test sees the seal hold.
  decoder.program = decoder.program.parent_path() / "tarvo-picture-decoder-seal-test";
#endif
  auto voice = [media] { return platform::media::gst_voice_backend(media); };
  set_up_builder(builder, std::move(voice), std::move(decoder));
  builder.start_args(std::move(start_args));
#if defined(TARVO_AUTOMATION) && TARVO_AUTOMATION
  builder.allow_automation();
#endif

  ContextJob job{config::embedded_asset_store()};
  if (int error = build_context_on_own_thread(job))
    return fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  if (!job.context) return fail("the generated application context failed during its creation: " + job.context.error());

  try {
    platform::App app = builder.build(config::platform_records(*job.context));
    return app.run();
  } catch (const std::exception& e) {
    return fail(std::string("application failed to run: ") + e.what());
  }
}

}  // namespace tarvo::host
