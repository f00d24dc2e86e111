#include "platform/media/soup_signal_socket.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <utility>

namespace tarvo::platform::media {

namespace {

// A join response of a room with a few thousand people, or an offer of every section a room may
// hold, fits with room to spare; libsoup's default (128 KiB) could not take a large room's join.
// The room itself keeps far less of a frame than this.
constexpr guint64 kLargestServerFrame = 1024 * 1024;

// What the socket's callbacks reach; cut loose when the socket closes.
struct Link {
  voice::SignalEvents* events = nullptr;
  SoupWebsocketConnection* connection = nullptr;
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
    SoupMessage* message = soup_message_new(SOUP_METHOD_GET, url.c_str());
    if (!message) {
      // Reported from the loop like every other failure, never from inside the opener.
      fail_later();
      return;
    }
    soup_session_websocket_connect_async(session_, message, nullptr, nullptr, G_PRIORITY_DEFAULT, cancellable_,
                                         connected, new std::shared_ptr<Link>(link_));
    g_object_unref(message);
  }

  ~SoupSignalSocket() override {
    close();
    g_object_unref(cancellable_);
    g_object_unref(session_);
  }

  void send(std::string frame) override {
    if (link_->connection && soup_websocket_connection_get_state(link_->connection) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_send_binary(link_->connection, frame.data(), frame.size());
  }

  void close() override {
    link_->events = nullptr;
    g_cancellable_cancel(cancellable_);
    if (SoupWebsocketConnection* connection = std::exchange(link_->connection, nullptr)) {
      g_signal_handler_disconnect(connection, link_->message_handler);
      g_signal_handler_disconnect(connection, link_->closed_handler);
      if (soup_websocket_connection_get_state(connection) == SOUP_WEBSOCKET_STATE_OPEN)
        soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
      g_object_unref(connection);
    }
  }

 private:
  static void connected(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Link>> holder(static_cast<std::shared_ptr<Link>*>(data));
    const auto& link = *holder;
    GError* error = nullptr;
    SoupWebsocketConnection* connection = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error);
    // The error's text may name the address and so the token: it is dropped unread.
    if (error) g_error_free(error);
    if (!link->events) {
      if (connection) g_object_unref(connection);
      return;
    }
    if (!connection) {
      std::exchange(link->events, nullptr)->on_signal_closed("refused");
      return;
    }
    // A frame past the limit closes the connection, and the room ends as when it is lost.
    soup_websocket_connection_set_max_incoming_payload_size(connection, kLargestServerFrame);
    soup_websocket_connection_set_keepalive_interval(connection, 0);
    link->connection = connection;
    link->message_handler = g_signal_connect(connection, "message", G_CALLBACK(on_message), link.get());
    link->closed_handler = g_signal_connect(connection, "closed", G_CALLBACK(on_closed), link.get());
    link->events->on_signal_open();
  }

  void fail_later() {
    auto link = link_;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* held = static_cast<std::shared_ptr<Link>*>(data);
          if (auto* events = std::exchange((*held)->events, nullptr)) events->on_signal_closed("bad address");
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Link>(link), [](gpointer data) { delete static_cast<std::shared_ptr<Link>*>(data); });
  }

  std::shared_ptr<Link> link_;
  SoupSession* session_;
  GCancellable* cancellable_;
};

}  // namespace

voice::SignalOpener soup_signal_opener() {
  return [](const std::string& url, voice::SignalEvents& events) -> std::unique_ptr<voice::SignalSocket> {
    return std::make_unique<SoupSignalSocket>(url, events);
  };
}

}  // namespace tarvo::platform::media
