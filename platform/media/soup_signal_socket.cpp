#include "platform/media/soup_signal_socket.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/glib/main_loop.h"
#include "platform/glib/owned.h"

namespace tarvo::platform::media {

namespace {

// A join response of a room with a few thousand people, or an offer of every section a room may
// hold, fits with room to spare; libsoup's default (128 KiB) could not take a large room's join.
// The room itself keeps far less of a frame than this.
constexpr guint64 kLargestServerFrame = 1024 * 1024;

// What the socket's callbacks reach; cut loose when the socket closes.
struct Link {
  voice::SignalEvents* events = nullptr;
  glib::Owned<SoupWebsocketConnection> connection;
  gulong message_handler = 0;
  gulong closed_handler = 0;
};

void on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
  auto* link = static_cast<Link*>(data);
  if (!link->events || type != SOUP_WEBSOCKET_DATA_BINARY) return;
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
  link->events->on_signal_frame(std::string_view(bytes ? bytes : "", size));
}

void on_closed(SoupWebsocketConnection*, gpointer data) {
  auto* link = static_cast<Link*>(data);
  if (auto* events = std::exchange(link->events, nullptr)) events->on_signal_closed("closed");
}

class SoupSignalSocket final : public voice::SignalSocket {
 public:
  SoupSignalSocket(const std::string& url, voice::SignalEvents& events)
      : link_(std::make_shared<Link>()), session_(soup_session_new()), cancellable_(g_cancellable_new()) {
    link_->events = &events;
    const glib::Owned<SoupMessage> message{soup_message_new(SOUP_METHOD_GET, url.c_str())};
    if (!message) {
      // Reported from the loop like every other failure, never from inside the opener.
      fail_later();
      return;
    }
    soup_session_websocket_connect_async(session_.get(), message.get(), nullptr, nullptr, G_PRIORITY_DEFAULT,
                                         cancellable_.get(), connected, new std::shared_ptr<Link>(link_));
  }

  ~SoupSignalSocket() override { close(); }

  void send(std::string frame) override {
    SoupWebsocketConnection* connection = link_->connection.get();
    if (connection && soup_websocket_connection_get_state(connection) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_send_binary(connection, frame.data(), frame.size());
  }

  void close() override {
    link_->events = nullptr;
    g_cancellable_cancel(cancellable_.get());
    if (const auto connection = std::exchange(link_->connection, nullptr)) {
      g_signal_handler_disconnect(connection.get(), link_->message_handler);
      g_signal_handler_disconnect(connection.get(), link_->closed_handler);
      if (soup_websocket_connection_get_state(connection.get()) == SOUP_WEBSOCKET_STATE_OPEN)
        soup_websocket_connection_close(connection.get(), SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
    }
  }

 private:
  static void connected(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Link>> holder(static_cast<std::shared_ptr<Link>*>(data));
    const auto& link = *holder;
    GError* raw_error = nullptr;
    glib::Owned<SoupWebsocketConnection> connection{
        soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &raw_error)};
    // The error's text may name the address and so the token: it is dropped unread.
    const glib::Owned<GError> error{raw_error};
    if (!link->events) return;
    if (!connection) {
      std::exchange(link->events, nullptr)->on_signal_closed("refused");
      return;
    }
    // A frame past the limit closes the connection, and the room ends as when it is lost.
    soup_websocket_connection_set_max_incoming_payload_size(connection.get(), kLargestServerFrame);
    soup_websocket_connection_set_keepalive_interval(connection.get(), 0);
    link->message_handler = g_signal_connect(connection.get(), "message", G_CALLBACK(on_message), link.get());
    link->closed_handler = g_signal_connect(connection.get(), "closed", G_CALLBACK(on_closed), link.get());
    link->connection = std::move(connection);
    link->events->on_signal_open();
  }

  void fail_later() {
    glib::post([link = link_] {
      if (auto* events = std::exchange(link->events, nullptr)) events->on_signal_closed("bad address");
    });
  }

  std::shared_ptr<Link> link_;
  glib::Owned<SoupSession> session_;
  glib::Owned<GCancellable> cancellable_;
};

}  // namespace

voice::SignalOpener soup_signal_opener() {
  return [](const std::string& url, voice::SignalEvents& events) -> std::unique_ptr<voice::SignalSocket> {
    return std::make_unique<SoupSignalSocket>(url, events);
  };
}

}  // namespace tarvo::platform::media
