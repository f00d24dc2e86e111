/*
 * Wraps each piece of work in a heap-allocated Task owned by a GLib source on the default main
 * context. The source's callback runs it under a guard, and its return value decides whether the
 * source stays.
 */
#include "platform/glib/main_loop.h"

#include <glib.h>

#include <exception>
#include <memory>
#include <utility>

#include "platform/glib/owned.h"

namespace tarvo::platform::glib {

namespace {

using Task = std::function<void()>;

void run_guarded(const Task& task) {
  try {
    task();
  } catch (const std::exception& e) {
    g_printerr("main loop: a task failed: %s\n", e.what());
  } catch (...) {
    g_printerr("main loop: a task failed\n");
  }
}

gboolean run_once(gpointer data) {
  run_guarded(*static_cast<Task*>(data));
  return G_SOURCE_REMOVE;
}

gboolean run_again(gpointer data) {
  run_guarded(*static_cast<Task*>(data));
  return G_SOURCE_CONTINUE;
}

// GLib calls this when the source lets go of its callback, so the task is freed whether it ran or
// was cancelled first.
void drop_task(gpointer data) { delete static_cast<Task*>(data); }

// Attached to the default context; the caller keeps the source's own reference.
Owned<GSource> attach(Owned<GSource> source, gint priority, GSourceFunc run, Task task) {
  // Lower numbers run first: normal work has 0, idle work 200. An idle source starts at 200, so
  // normal posts need this call.
  g_source_set_priority(source.get(), priority);
  g_source_set_callback(source.get(), run, new Task(std::move(task)), drop_task);
  g_source_attach(source.get(), nullptr);
  return source;
}

}  // namespace

void post(std::function<void()> task, Urgency urgency) {
  // The returned reference is dropped at once; the context's own keeps the source alive until it
  // has run.
  attach(adopt(g_idle_source_new()), urgency == Urgency::idle ? G_PRIORITY_DEFAULT_IDLE : G_PRIORITY_DEFAULT, run_once,
         std::move(task));
}

std::function<void()> repeat_every(int seconds, std::function<void()> tick) {
  const std::shared_ptr<GSource> held = attach(adopt(g_timeout_source_new_seconds(static_cast<guint>(seconds))),
                                               G_PRIORITY_DEFAULT, run_again, std::move(tick));
  // Only calling this stops the timer. Dropping it uncalled releases one reference, and the
  // attached source keeps ticking.
  return [held] { g_source_destroy(held.get()); };
}

std::function<void()> once_after(int seconds, std::function<void()> fire) {
  // Held, so a cancel after the timer has fired finds the source and not a reused id.
  const std::shared_ptr<GSource> held = attach(adopt(g_timeout_source_new_seconds(static_cast<guint>(seconds))),
                                               G_PRIORITY_DEFAULT, run_once, std::move(fire));
  return [held] { g_source_destroy(held.get()); };
}

}  // namespace tarvo::platform::glib
