// The host's voice room against a hostile or silent media server: what one scenario costs the host
// process, with the real media stack (webrtcbin in the test build's media form, libsoup) and the
// server's frames pushed straight into the room. Run by hand, one scenario per process:
//
//   tarvo-voice-room-bench sections N        one request for N receiving sections
//   tarvo-voice-room-bench participants N    one participant update of N new participants
//   tarvo-voice-room-bench growing F N       F updates of N new participants each
//   tarvo-voice-room-bench silent            a server that accepts the socket and says nothing
//   tarvo-voice-room-bench no-media          a server that joins the room and never answers the offer
//
// Each prints the CPU time, the resident memory, the participant events the page would have been
// sent (count and bytes) and the room's state; a scenario still running after the limit (60 s, or
// TARVO_BENCH_LIMIT seconds) is stopped and reported as such.

#include <glib.h>
#include <libsoup/soup.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/facilities/facilities.h"
#include "platform/media/gst_voice_backend.h"
#include "platform/voice/voice_room.h"
#include "support/voice_server_frames.h"

namespace {

using namespace tarvo::platform;
using namespace tarvo::platform::voice;
namespace frames = tarvo::testing::voice_frames;
using Clock = std::chrono::steady_clock;

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double rss_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// What the page would be sent: the participant events as the voice facility writes them.
struct Page final : RoomObserver {
  std::atomic<long> participant_events = 0;
  std::atomic<long> participant_bytes = 0;
  std::atomic<long> largest_event = 0;
  std::atomic<int> state = static_cast<int>(ConnectionState::disconnected);

  void on_connection(ConnectionState s) override { state = static_cast<int>(s); }
  void on_participants(const std::vector<RoomParticipant>& participants) override {
    const long size = static_cast<long>(voice_participants_payload(participants).dump().size());
    ++participant_events;
    participant_bytes += size;
    if (size > largest_event) largest_event = size;
  }
  void on_microphone(const MicrophoneState&) override {}
};

Page page;
Clock::time_point started;
double cpu_at_start = 0;
double rss_at_start = 0;

void report(const char* how) {
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf("%s after %.1f s: CPU %.2f s, RSS %.0f MB (peak %.0f MB, %.0f MB before), state %s,\n"
              "  participant events %ld, %.1f MB in all, largest %.1f KB\n",
              how, seconds, cpu_seconds() - cpu_at_start, rss_mb(), peak_rss_mb(), rss_at_start,
              std::string(connection_state_name(static_cast<ConnectionState>(page.state.load()))).c_str(),
              page.participant_events.load(), static_cast<double>(page.participant_bytes.load()) / (1024.0 * 1024.0),
              static_cast<double>(page.largest_event.load()) / 1024.0);
  std::fflush(stdout);
}

// A scenario that never ends (the main thread busy for good, or a room that never goes down) is
// measured where it stands once the limit has passed.
void start_watchdog(int limit_seconds) {
  std::thread([limit_seconds] {
    const auto end = Clock::now() + std::chrono::seconds(limit_seconds);
    double highest = 0;
    while (Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      highest = std::max(highest, rss_mb());
    }
    report("STILL RUNNING, stopped");
    std::_Exit(0);
  }).detach();
}

void run_until(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// The server side pushed by hand: the room's frames are recorded, the server's go straight in.
struct Server {
  SignalEvents* events = nullptr;
  std::vector<std::string> sent;
};

class BenchSocket final : public SignalSocket {
 public:
  explicit BenchSocket(Server& s) : s_(s) {}
  void send(std::string frame) override { s_.sent.push_back(std::move(frame)); }
  void close() override { s_.events = nullptr; }

 private:
  Server& s_;
};

// The real peer, with the SDP of its first offer kept to be answered.
class RecordingPeer final : public MediaPeer {
 public:
  RecordingPeer(std::unique_ptr<MediaPeer> real, std::string& offer) : real_(std::move(real)), offer_(offer) {}
  void create_offer(std::function<void(std::string)> done) override {
    real_->create_offer([this, done = std::move(done)](std::string sdp) {
      offer_ = sdp;
      done(std::move(sdp));
    });
  }
  void use_ice(const IceSettings& s) override { real_->use_ice(s); }
  void apply_answer(const std::string& sdp) override { real_->apply_answer(sdp); }
  void add_receive_sections(std::uint32_t audios, std::function<void(std::string)> done) override {
    real_->add_receive_sections(audios, std::move(done));
  }
  void answer_offer(const std::string& sdp, std::function<void(std::string)> done) override {
    real_->answer_offer(sdp, std::move(done));
  }
  void add_remote_candidate(std::uint32_t index, const std::string& c) override { real_->add_remote_candidate(index, c); }
  bool start_microphone(const std::string& d) override { return real_->start_microphone(d); }
  bool switch_input(const std::string& d) override { return real_->switch_input(d); }
  void set_microphone_live(bool live) override { real_->set_microphone_live(live); }
  [[nodiscard]] std::string microphone_track_id() const override { return real_->microphone_track_id(); }
  void close() override { real_->close(); }

 private:
  std::unique_ptr<MediaPeer> real_;
  std::string& offer_;
};

const ParticipantInfo kSelf{"PA_self", "alice", "Alice", ParticipantState::active, true, {}};

std::vector<ParticipantInfo> crowd(int from, int count) {
  std::vector<ParticipantInfo> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = from; i < from + count; ++i) {
    const auto n = std::to_string(i);
    out.push_back({"PA_" + n, "user-" + n, "User " + n, ParticipantState::active, true, {}});
  }
  return out;
}

// A room joined through the fake socket, with the real peer; the first offer answered when asked.
struct Joined {
  Server server;
  std::string offer;
  std::unique_ptr<VoiceRoom> room;
  voice::PeerFactory real_peers = media::gst_peer_factory({.test_media = true});

  explicit Joined(bool answer_first_offer) {
    auto services = media::gst_voice_backend({.test_media = true}).services;
    services.open_signal = [this](const std::string&, SignalEvents& events) {
      server.events = &events;
      return std::make_unique<BenchSocket>(server);
    };
    services.make_peer = [this](PeerEvents& events) -> std::unique_ptr<MediaPeer> {
      auto real = real_peers(events);
      if (!real) return nullptr;
      return std::make_unique<RecordingPeer>(std::move(real), offer);
    };
    room = std::make_unique<VoiceRoom>(std::move(services), page);
    if (!room->join("ws://127.0.0.1:7880", "bench-token")) std::abort();
    run_until([this] { return server.events != nullptr; });
    server.events->on_signal_open();
    server.events->on_signal_frame(frames::join({"bench", kSelf, {}, 0, 0}));
    if (!answer_first_offer) return;
    // Another peer of the same kind answers the first offer, as the media server would.
    struct Quiet final : PeerEvents {
      void on_local_candidate(std::uint32_t, std::string_view) override {}
      void on_peer_connected() override {}
      void on_peer_failed() override {}
    };
    static Quiet quiet;
    auto other = real_peers(quiet);
    std::string answer;
    bool answered = false;
    other->answer_offer(offer, [&](std::string sdp) {
      answer = std::move(sdp);
      answered = true;
    });
    run_until([&] { return answered; });
    if (answer.empty()) std::abort();
    server.events->on_signal_frame(frames::answer(answer, 1));
    other->close();
  }
};

// A WebSocket server on loopback that accepts the signalling connection; it sends the join response
// (and nothing after it) or nothing at all.
struct SilentServer {
  SoupServer* soup = soup_server_new(nullptr, nullptr);
  std::vector<SoupWebsocketConnection*> kept;
  bool send_join = false;
  std::string url;

  explicit SilentServer(bool join) : send_join(join) {
    soup_server_add_websocket_handler(
        soup, "/rtc/v1", nullptr, nullptr,
        [](SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection, gpointer data) {
          auto* self = static_cast<SilentServer*>(data);
          self->kept.push_back(static_cast<SoupWebsocketConnection*>(g_object_ref(connection)));
          if (self->send_join) {
            const auto join = frames::join({"bench", kSelf, {}, 0, 0});
            soup_websocket_connection_send_binary(connection, join.data(), join.size());
          }
        },
        this, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(soup, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) std::abort();
    GSList* uris = soup_server_get_uris(soup);
    url = "ws://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
};

int usage() {
  std::fprintf(stderr,
               "usage: tarvo-voice-room-bench sections N | participants N | growing FRAMES N | silent | no-media\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string scenario = argv[1];
  const char* limit_text = std::getenv("TARVO_BENCH_LIMIT");
  const int limit = limit_text ? std::atoi(limit_text) : 60;

  if (scenario == "sections" && argc == 3) {
    const auto count = static_cast<std::uint32_t>(std::stoul(argv[2]));
    Joined joined(true);
    rss_at_start = rss_mb();
    cpu_at_start = cpu_seconds();
    started = Clock::now();
    start_watchdog(limit);
    joined.server.events->on_signal_frame(frames::media_sections(count, 0));
    // Done once the room has sent its new offer (the request's field 1), or has had 5 s to.
    const auto end = Clock::now() + std::chrono::seconds(5);
    const auto offered = [&] {
      return std::ranges::any_of(joined.server.sent, [](const std::string& f) { return f.starts_with('\x0a'); });
    };
    run_until([&] { return offered() || Clock::now() > end; });
    if (!offered()) std::printf("no new offer was sent\n");
    report("sections done");
    return 0;
  }
  if ((scenario == "participants" && argc == 3) || (scenario == "growing" && argc == 4)) {
    const int frames_count = scenario == "growing" ? std::atoi(argv[2]) : 1;
    const int per_frame = std::atoi(argv[argc - 1]);
    Joined joined(false);
    run_until([] { return !g_main_context_pending(nullptr); });
    const long events_before = page.participant_events;
    const long bytes_before = page.participant_bytes;
    page.participant_events = 0;
    page.participant_bytes = 0;
    page.largest_event = 0;
    (void)events_before;
    (void)bytes_before;
    rss_at_start = rss_mb();
    cpu_at_start = cpu_seconds();
    started = Clock::now();
    start_watchdog(limit);
    for (int f = 0; f < frames_count; ++f) {
      joined.server.events->on_signal_frame(frames::update(crowd(f * per_frame, per_frame)));
      // Each frame in a main-loop turn of its own, as frames come off the socket.
      g_main_context_iteration(nullptr, FALSE);
    }
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    report("participants done");
    return 0;
  }
  if ((scenario == "silent" || scenario == "no-media") && argc == 2) {
    SilentServer server(scenario == "no-media");
    auto backend = media::gst_voice_backend({.test_media = true});
    VoiceRoom room(backend.services, page);
    rss_at_start = rss_mb();
    cpu_at_start = cpu_seconds();
    started = Clock::now();
    start_watchdog(limit);
    if (!room.join(server.url, "bench-token")) std::abort();
    run_until([] { return page.state == static_cast<int>(ConnectionState::disconnected); });
    report("the room ended");
    return 0;
  }
  return usage();
}
