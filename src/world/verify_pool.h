// The threads that play replays, apart from the I/O threads: a request
// whose replay is to be played hands the work over and is answered when it
// is done, and reads never wait for a check.
//
// Each client address has its own queue, and the workers take from the
// addresses in turn: a client sending many costly replays waits behind its
// own, while another's comes next. A full queue, or an address holding its
// whole share of it, is told at once rather than left to grow.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kupra2::world {

class VerifyPool {
public:
    // `queue_limit` replays may wait in all, `per_address` of them from one
    // address.
    VerifyPool(int workers, std::size_t queue_limit, std::size_t per_address);
    ~VerifyPool();
    VerifyPool(const VerifyPool&) = delete;
    VerifyPool& operator=(const VerifyPool&) = delete;

    // Queues the job; false when there is no room for it.
    bool submit(const std::string& address, std::function<void()> job);
    // Replays waiting for a worker.
    std::size_t waiting() const;
    int workers() const { return static_cast<int>(threads_.size()); }

private:
    void work();

    std::size_t limit_, per_address_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::string, std::deque<std::function<void()>>> queues_;
    std::deque<std::string> turns_;  // addresses with work waiting, next first
    std::size_t waiting_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kupra2::world
