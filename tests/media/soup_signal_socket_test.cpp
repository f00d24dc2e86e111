// The signalling socket against a libsoup WebSocket server on loopback.

#include "platform/media/soup_signal_socket.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <functional>
#include <string>
#include <vector>

#include "support/spin_until.h"

namespace tarvo::platform::media {
namespace {

using glib::testing::spin_until;

struct Events final : voice::SignalEvents {
  bool open = false;
  std::vector<std::size_t> frames;
  std::string closed;
  void on_signal_open() override { open = true; }
  void on_signal_frame(std::string_view frame) override { frames.push_back(frame.size()); }
  void on_signal_closed(std::string_view reason) override { closed = reason; }
};

// A server that sends these binary frames, in order, to whoever connects.
struct Server {
  SoupServer* soup = soup_server_new(nullptr, nullptr);
  std::vector<std::string> frames;
  std::vector<SoupWebsocketConnection*> connections;
  std::string url;

  explicit Server(std::vector<std::string> to_send) : frames(std::move(to_send)) {
    soup_server_add_websocket_handler(
        soup, "/rtc/v1", nullptr, nullptr,
        [](SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection, gpointer data) {
          auto* self = static_cast<Server*>(data);
          self->connections.push_back(static_cast<SoupWebsocketConnection*>(g_object_ref(connection)));
          soup_websocket_connection_set_max_incoming_payload_size(connection, 0);
          for (const auto& frame : self->frames)
            soup_websocket_connection_send_binary(connection, frame.data(), frame.size());
        },
        this, nullptr);
    GError* error = nullptr;
    EXPECT_TRUE(soup_server_listen_local(soup, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error));
    GSList* uris = soup_server_get_uris(soup);
    url = "ws://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data))) + "/rtc/v1";
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~Server() {
    for (auto* connection : connections) g_object_unref(connection);
    g_object_unref(soup);
  }
};

// A room's frames are small; a frame past what any room needs ends the connection, and the room
// with it, instead of being read into memory.
TEST(SoupSignalSocket, AFrameLargerThanARoomNeedsClosesTheConnection) {
  Server server({std::string(64 * 1024, 'a'), std::string(1024 * 1024 + 1, 'b'), std::string(10, 'c')});
  Events events;
  auto socket = soup_signal_opener()(server.url, events);
  ASSERT_TRUE(spin_until([&] { return !events.closed.empty(); }));
  EXPECT_TRUE(events.open);
  EXPECT_EQ(events.frames, std::vector<std::size_t>{64 * 1024});
  socket->close();
}

}  // namespace
}  // namespace tarvo::platform::media
