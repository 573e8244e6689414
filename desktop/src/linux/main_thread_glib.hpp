#pragma once

#include "desktop/main_thread.hpp"

#include <memory>

namespace desktop {

// The main thread of the GLib default main context. A job posted from any
// thread, the main thread included, waits in the loop's queue and runs there
// after the jobs posted before it, never inside post(). A job that throws is
// logged; the loop goes on.
std::shared_ptr<MainThread> make_glib_main_thread();

} // namespace desktop
