#pragma once

#include <functional>

namespace desktop {

// The thread that owns the window and the web view. Work that must touch
// either is posted here from any thread and runs there in the order posted.
class MainThread {
public:
    virtual ~MainThread() = default;
    virtual void post(std::function<void()> job) = 0;
};

} // namespace desktop
