#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "src/picture_reads.h"

namespace {

using tarvo::pictures::PictureReads;

// Reads that hold until the test lets them go, counting how many run at once.
class HeldReads {
 public:
  std::function<void()> read() {
    return [this] {
      std::unique_lock<std::mutex> hold(mutex_);
      ++running_;
      most_ = std::max(most_, running_);
      changed_.notify_all();
      changed_.wait(hold, [this] { return released_; });
      --running_;
      ++finished_;
      changed_.notify_all();
    };
  }
  void release() {
    std::lock_guard<std::mutex> hold(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // Waits (with a generous ceiling) until `done` holds.
  bool wait_for(const std::function<bool(std::size_t running, std::size_t finished)>& done) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(30), [&] { return done(running_, finished_); });
  }
  std::size_t most() {
    std::lock_guard<std::mutex> hold(mutex_);
    return most_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t running_ = 0;
  std::size_t most_ = 0;
  std::size_t finished_ = 0;
  bool released_ = false;
};

// Lets held reads go when the test ends however it ends, before the queue joins its workers.
struct ReleaseAtEnd {
  HeldReads& reads;
  ~ReleaseAtEnd() { reads.release(); }
};

// Queues held reads until `count` are admitted, polling: a read that has just ended is counted out
// a moment after it says so.
std::size_t admit(PictureReads& queue, HeldReads& reads, std::size_t count) {
  std::size_t admitted = 0;
  const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (admitted < count && std::chrono::steady_clock::now() < ceiling) {
    if (queue.queue(reads.read())) {
      ++admitted;
    } else {
      std::this_thread::yield();
    }
  }
  return admitted;
}

TEST(PictureReads, RunTwoAtOnceQueueAFewMoreAndRefuseTheRest) {
  HeldReads first;
  HeldReads second;
  PictureReads queue(2, 3);
  ReleaseAtEnd release_first{first};
  ReleaseAtEnd release_second{second};

  for (int i = 0; i < 5; ++i) EXPECT_TRUE(queue.queue(first.read())) << i;
  ASSERT_TRUE(first.wait_for([](std::size_t running, std::size_t) { return running == 2; }));
  EXPECT_FALSE(queue.queue(first.read())) << "two running and three waiting: the sixth is refused";
  first.release();
  ASSERT_TRUE(first.wait_for([](std::size_t, std::size_t finished) { return finished == 5; }));
  EXPECT_EQ(first.most(), 2u);

  // Every read is counted out when it ends, one that threw too: the queue holds as many again.
  ASSERT_TRUE(queue.queue([] { throw std::runtime_error("a read failed"); }));
  ASSERT_EQ(admit(queue, second, 5), 5u);
  ASSERT_TRUE(second.wait_for([](std::size_t running, std::size_t) { return running == 2; }));
  EXPECT_FALSE(queue.queue(second.read()));
  second.release();
  ASSERT_TRUE(second.wait_for([](std::size_t, std::size_t finished) { return finished == 5; }));
  EXPECT_EQ(second.most(), 2u);
}

}  // namespace
