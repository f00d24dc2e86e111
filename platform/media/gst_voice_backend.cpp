/*
 * Gathers the callables the voice code runs on: signalling, peers, timers, a clock and the input
 * list. Assembling them opens no socket and builds no peer; that happens when they are called.
 */
#include "platform/media/gst_voice_backend.h"

#include <chrono>
#include <functional>

#include "platform/glib/main_loop.h"
#include "platform/media/soup_signal_socket.h"

namespace tarvo::platform::media {

voice::VoiceBackend gst_voice_backend(MediaSettings settings) {
  voice::VoiceBackend backend;
  backend.services.open_signal = soup_signal_opener();
  backend.services.make_peer = gst_peer_factory(settings);
  backend.services.every = glib::repeat_every;
  backend.services.after = glib::once_after;
  backend.services.soon = [](std::function<void()> task) { glib::post(std::move(task), glib::Urgency::idle); };
  // A steady clock ignores wall-clock changes, so only the difference between two readings has
  // meaning.
  backend.services.now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  backend.services.limits = settings.room_limits;
  backend.list_inputs = [settings] { return gst_audio_inputs(settings); };
  return backend;
}

}  // namespace tarvo::platform::media
