#include "platform/gtk/gtk_main_thread.h"

#include <glib.h>

namespace tarvo::platform::gtk {

namespace {

using Task = std::function<void()>;

gboolean run_task(gpointer data) {
  try {
    (*static_cast<Task*>(data))();
  } catch (...) {
    // An exception must not cross the C frames of the main loop; the task alone failed.
  }
  return G_SOURCE_REMOVE;
}

void drop_task(gpointer data) { delete static_cast<Task*>(data); }

}  // namespace

void post_to_main(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new Task(std::move(fn)), drop_task);
}

}  // namespace tarvo::platform::gtk
