// Chunks of work handed from one thread to another in their order, through
// a fixed number of chunks of room that go back and forth, so that the
// giving side waits when the taking side falls behind and neither allocates
// as they go.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace qx {

template <typename Chunk>
class Handoff {
public:
    // room: the chunks the giving side may fill before it waits.
    explicit Handoff(std::vector<Chunk> room) : free_(std::move(room)) {}

    // The giving side: hands on chunk and takes empty room in its place,
    // once there is room. Does nothing once the taking side has stopped.
    void Put(Chunk& chunk) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty() || stopped_; });
        if (stopped_)
            return;
        full_.push_back(std::move(chunk));
        chunk = std::move(free_.back());
        free_.pop_back();
        changed_.notify_all();
    }
    // The giving side: there is nothing more.
    void Close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    bool stopped() {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

    // The taking side: the next chunk in order, in place of chunk, whose
    // room goes back; false once the giving side has closed and every chunk
    // was taken.
    bool Get(Chunk& chunk) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !full_.empty() || closed_; });
        if (full_.empty())
            return false;
        free_.push_back(std::move(chunk));
        chunk = std::move(full_.front());
        full_.pop_front();
        changed_.notify_all();
        return true;
    }
    // The taking side: it has failed, and the giving side need give no more.
    void Stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> full_;   // given, in order, to be taken
    std::vector<Chunk> free_;  // room for the giving side
    bool closed_ = false;
    bool stopped_ = false;
};

}  // namespace qx
