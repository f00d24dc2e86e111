#include "platform/media/main_loop_task.h"

#include <glib.h>

#include <utility>

namespace tarvo::platform::media {

namespace {

struct Pending {
  std::shared_ptr<Liveness> owner;
  std::function<void()> task;
};

gboolean run_pending(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (pending->owner->alive) pending->task();
  return G_SOURCE_REMOVE;
}

void free_pending(gpointer data) { delete static_cast<Pending*>(data); }

}  // namespace

void run_on_main_loop(std::shared_ptr<Liveness> owner, std::function<void()> task) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_pending, new Pending{std::move(owner), std::move(task)}, free_pending);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace tarvo::platform::media
