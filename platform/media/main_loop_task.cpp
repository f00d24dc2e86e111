/*
 * Queues a task as a one-shot source on GLib's default main context, held in a heap record that
 * the source frees.
 */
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
  // Checked at dispatch, not when queued, so an owner that goes in between stops its task.
  if (pending->owner->alive) pending->task();
  return G_SOURCE_REMOVE;
}

void free_pending(gpointer data) { delete static_cast<Pending*>(data); }

void attach(gint priority, Pending* pending) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, priority);
  g_source_set_callback(source, run_pending, pending, free_pending);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace

void run_on_main_loop(std::shared_ptr<Liveness> owner, std::function<void()> task) {
  attach(G_PRIORITY_DEFAULT, new Pending{std::move(owner), std::move(task)});
}

void run_when_idle(std::function<void()> task) {
  // This fresh flag is shared with nobody, so nothing can clear it and cancel the task.
  attach(G_PRIORITY_DEFAULT_IDLE, new Pending{std::make_shared<Liveness>(), std::move(task)});
}

}  // namespace tarvo::platform::media
