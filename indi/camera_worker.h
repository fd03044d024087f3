// The one thread that calls Kelvarin. The library takes no lock and its frame calls block, so every
// camera call runs here in the order posted, and the results come back on INDI's event loop.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kelvarin_indi {

class CameraWorker {
public:
    CameraWorker();
    ~CameraWorker();
    CameraWorker(const CameraWorker&) = delete;
    CameraWorker& operator=(const CameraWorker&) = delete;

    // Runs work on the camera thread, then done (if any) on the event loop.
    void post(std::function<void()> work, std::function<void()> done = {});
    // Runs work on the camera thread and waits for it: for connecting, before the client is told.
    void run(const std::function<void()>& work);
    // Jobs posted and not yet finished on the camera thread.
    int pending() const;

private:
    struct Job {
        std::function<void()> work, done;
    };
    void serve();
    void deliver();
    static void wake(int fd, void* self);

    mutable std::mutex lock_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    std::deque<std::function<void()>> finished_;
    int pending_ = 0;
    bool stopping_ = false;
    int wakeRead_ = -1, wakeWrite_ = -1;
    int callbackId_ = -1;
    std::thread thread_;
};

}  // namespace kelvarin_indi
