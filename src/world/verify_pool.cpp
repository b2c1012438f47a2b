/*
 * Runs submitted jobs on worker threads, serving the addresses in turn. One mutex guards the
 * queues, the turn list, the count and the stop flag. submit and work keep one rule between them:
 * an address stands in turns_ exactly once while its queue holds jobs, and in neither container
 * otherwise. That is why a worker takes both fronts without checking for emptiness.
 */
#include "world/verify_pool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kupra2::world {

VerifyPool::VerifyPool(int workers, std::size_t queue_limit, std::size_t per_address)
    : limit_(queue_limit), per_address_(std::max<std::size_t>(1, per_address)) {
    for (int i = 0; i < std::max(1, workers); ++i) threads_.emplace_back([this] { work(); });
}

VerifyPool::~VerifyPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

bool VerifyPool::submit(const std::string& address, std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || waiting_ >= limit_) return false;
        auto& queue = queues_[address];
        // A refusal here leaves no empty queue behind: per_address_ is at least 1, so a queue just
        // created by the lookup passes.
        if (queue.size() >= per_address_) return false;
        if (queue.empty()) turns_.push_back(address);
        queue.push_back(std::move(job));
        ++waiting_;
    }
    wake_.notify_one();
    return true;
}

std::size_t VerifyPool::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

void VerifyPool::work() {
    // A replay's play yields the processor to the threads that serve
    // connections: on a busy machine a read waits for no check.
    const auto self = static_cast<id_t>(::gettid());
    // getpriority may return -1 as a real nice value, so only errno, cleared first, tells a
    // failure.
    errno = 0;
    const int nice_now = ::getpriority(PRIO_PROCESS, self);
    if (errno == 0) ::setpriority(PRIO_PROCESS, self, std::min(19, nice_now + 10));
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !turns_.empty(); });
            // Jobs still queued at shutdown are dropped unrun; the destructor waits just for those
            // already running.
            if (stopping_) return;
            const std::string address = std::move(turns_.front());
            turns_.pop_front();
            const auto it = queues_.find(address);
            job = std::move(it->second.front());
            it->second.pop_front();
            --waiting_;
            // The address's next replay waits for its next turn, behind
            // every other address's.
            if (it->second.empty())
                queues_.erase(it);
            else
                turns_.push_back(address);
        }
        job();
    }
}

}  // namespace kupra2::world
