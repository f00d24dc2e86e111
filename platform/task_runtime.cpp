/*
 * Runs tasks on a fixed set of threads that share one queue under a mutex: spawn adds at the back
 * and wakes one worker, and each worker loops in work, taking from the front.
 */
#include "platform/task_runtime.h"

namespace tarvo::platform {

TaskRuntime::TaskRuntime(std::size_t threads) {
  if (threads == 0) threads = 1;
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

TaskRuntime::~TaskRuntime() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void TaskRuntime::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      ready_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
      // An empty queue gets past the wait only when stopping_ is set, so tasks still queued at
      // destruction run before the join returns.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // The task's resolver is dropped with it; the caller gets no answer, the host goes on.
    }
  }
}

}  // namespace tarvo::platform
