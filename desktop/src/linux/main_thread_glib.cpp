#include "main_thread_glib.hpp"

#include "desktop/log.hpp"

#include <exception>
#include <functional>
#include <glib.h>
#include <utility>

namespace desktop {

namespace {

using Job = std::function<void()>;

gboolean run_job(gpointer data) {
    try {
        (*static_cast<Job*>(data))();
    } catch (const std::exception& error) {
        log::record(log::Level::Error, "desktop::main_thread", "a job on the main thread failed: {}",
                    error.what());
    } catch (...) {
        log::record(log::Level::Error, "desktop::main_thread", "a job on the main thread failed");
    }
    return G_SOURCE_REMOVE;
}

class GlibMainThread final : public MainThread {
  public:
    void post(Job job) override {
        // An idle source of the default context, attached from whatever thread
        // posts: sources of one priority run in the order they were attached,
        // and none runs before the loop dispatches it. (Invoking the context
        // instead would run the job at once wherever the context can be taken:
        // re-entrantly on the main thread, or on the poster's own thread while
        // the loop does not run.)
        auto boxed = std::make_unique<Job>(std::move(job));
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, run_job, boxed.release(),
                              [](gpointer data) { delete static_cast<Job*>(data); });
        g_source_set_static_name(source, "desktop main-thread job");
        g_source_attach(source, nullptr);
        g_source_unref(source);
    }
};

} // namespace

std::shared_ptr<MainThread> make_glib_main_thread() {
    return std::make_shared<GlibMainThread>();
}

} // namespace desktop
