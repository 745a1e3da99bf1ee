// Work spread over threads with the results taken back in the order it was handed out, so that
// what a command writes and prints is the same whatever the number of jobs. What is held at once
// is bounded: at most `window` pieces of work are out (running or done and waiting for an earlier
// one), and their weights (bytes, for packing) stay within a budget, one piece always allowed.
// With one job everything runs on the calling thread, in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

template <class Result>
class OrderedJobs {
 public:
  using Work = std::function<Result()>;
  using Deliver = std::function<void(Result&)>;

  // deliver runs on the calling thread, in submission order. tick, when given, runs there too at
  // least four times a second while it waits.
  OrderedJobs(unsigned jobs, std::size_t window, std::uint64_t budget, Deliver deliver,
              std::function<void()> tick = {})
      : window_(window < 1 ? 1 : window),
        budget_(budget),
        deliver_(std::move(deliver)),
        tick_(std::move(tick)) {
    if (jobs > 1) {
      for (unsigned i = 0; i < jobs; ++i) workers_.emplace_back([this] { work(); });
    }
  }

  ~OrderedJobs() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      queue_.clear();
    }
    wake_workers_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  OrderedJobs(const OrderedJobs&) = delete;
  OrderedJobs& operator=(const OrderedJobs&) = delete;

  // Hands out work of the given weight; first takes back (delivers) what is needed to stay within
  // the window and the budget. An exception thrown by work is thrown here or by finish, when its
  // turn to be delivered comes.
  void submit(Work work, std::uint64_t weight = 0) {
    if (workers_.empty()) {
      Result result = work();
      deliver_(result);
      return;
    }
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      const bool room =
          slots_.size() < window_ && (slots_.empty() || weight_out_ + weight <= budget_);
      if (room) {
        slots_.push_back(std::make_shared<Slot>());
        slots_.back()->weight = weight;
        weight_out_ += weight;
        queue_.push_back({slots_.back(), std::move(work)});
        lock.unlock();
        wake_workers_.notify_one();
        return;
      }
      take_one(lock);
    }
  }

  // Delivers everything handed out.
  void finish() {
    if (workers_.empty()) return;
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (slots_.empty()) return;
      take_one(lock);
    }
  }

 private:
  struct Slot {
    std::optional<Result> result;
    std::exception_ptr error;
    std::uint64_t weight = 0;
    bool done = false;
  };
  struct Task {
    std::shared_ptr<Slot> slot;
    Work work;
  };

  // Waits for the oldest piece of work and delivers it (outside the lock).
  void take_one(std::unique_lock<std::mutex>& lock) {
    while (!slots_.front()->done) {
      if (done_.wait_for(lock, std::chrono::milliseconds(100)) == std::cv_status::timeout &&
          tick_) {
        lock.unlock();
        tick_();
        lock.lock();
      }
    }
    std::shared_ptr<Slot> slot = slots_.front();
    slots_.pop_front();
    weight_out_ -= slot->weight;
    lock.unlock();
    if (slot->error) std::rethrow_exception(slot->error);
    deliver_(*slot->result);
    if (tick_) tick_();
  }

  void work() {
    for (;;) {
      Task task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_workers_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      std::optional<Result> result;
      std::exception_ptr error;
      try {
        result.emplace(task.work());
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        task.slot->result = std::move(result);
        task.slot->error = error;
        task.slot->done = true;
      }
      done_.notify_all();
    }
  }

  const std::size_t window_;
  const std::uint64_t budget_;
  Deliver deliver_;
  std::function<void()> tick_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_workers_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<Slot>> slots_;  // handed out, oldest first
  std::deque<Task> queue_;                   // not yet started
  std::uint64_t weight_out_ = 0;
  bool stopping_ = false;
};
