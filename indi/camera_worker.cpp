/*
 * Runs queued jobs one at a time on its own thread and hands their completions back to the INDI
 * event loop. post queues a job; serve runs it unlocked, moves its completion to finished_ and
 * writes a byte to a pipe, which makes the loop call deliver. lock_ guards both queues, the job
 * count and the stop flag.
 */
#include "camera_worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <future>

#include <libindi/eventloop.h>

namespace kelvarin_indi {

CameraWorker::CameraWorker() {
    int fds[2];
    // Non-blocking, so deliver's read loop ends on an empty pipe and serve cannot stall on a full
    // one.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
        callbackId_ = addCallback(wakeRead_, &CameraWorker::wake, this);
    }
    thread_ = std::thread([this] { serve(); });
}

CameraWorker::~CameraWorker() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    ready_.notify_all();
    // Joined before the pipe closes, because serve still runs the jobs left in the queue.
    thread_.join();
    if (callbackId_ >= 0) rmCallback(callbackId_);
    if (wakeRead_ >= 0) close(wakeRead_);
    if (wakeWrite_ >= 0) close(wakeWrite_);
}

void CameraWorker::post(std::function<void()> work, std::function<void()> done) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        jobs_.push_back({std::move(work), std::move(done)});
        ++pending_;
    }
    ready_.notify_one();
}

// Calling this from a job would deadlock: the thread would wait for itself.
void CameraWorker::run(const std::function<void()>& work) {
    std::promise<void> finished;
    post([&] {
        work();
        finished.set_value();
    });
    finished.get_future().wait();
}

int CameraWorker::pending() const {
    std::lock_guard<std::mutex> guard(lock_);
    return pending_;
}

void CameraWorker::serve() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        ready_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        guard.unlock();
        job.work();
        guard.lock();
        --pending_;
        if (job.done) {
            finished_.push_back(std::move(job.done));
            const char byte = 1;
            if (wakeWrite_ >= 0 && write(wakeWrite_, &byte, 1) < 0) {
                // The pipe is full: the event loop has wake-ups queued already.
            }
        }
    }
}

void CameraWorker::deliver() {
    char bytes[64];
    while (read(wakeRead_, bytes, sizeof bytes) > 0) {
    }
    for (;;) {
        std::function<void()> done;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (finished_.empty()) return;
            done = std::move(finished_.front());
            finished_.pop_front();
        }
        // Called unlocked, since a completion may post again.
        done();
    }
}

void CameraWorker::wake(int, void* self) { static_cast<CameraWorker*>(self)->deliver(); }

}  // namespace kelvarin_indi
