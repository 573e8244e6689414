// The bridge's GLib side: jobs posted to the main thread, and request bodies.

#include "../src/linux/main_thread_glib.hpp"
#include "../src/linux/scheme_response_gtk.hpp"
#include "desktop/log.hpp"

#include <cstring>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace desktop {
namespace {

class RecordingSink final : public log::Sink {
  public:
    void write(log::Level, std::string_view target, std::string_view message) override {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(fmt::format("{}: {}", target, message));
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

  private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Runs the default context's loop until a job quits it. Should a job never
// come, the loop gives up after a long while rather than hang the suite.
void run_loop(GMainLoop* loop) {
    guint guard = g_timeout_add_seconds(
        60,
        [](gpointer l) {
            ADD_FAILURE() << "the loop was never quit";
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    g_source_remove(guard);
}

TEST(GlibMainThread, EveryJobWaitsForTheLoopAndRunsInTheOrderPosted) {
    auto main = make_glib_main_thread();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::vector<std::string> order;

    // No loop runs: a job posted from another thread waits for it, rather
    // than run on the thread that posts it.
    std::thread([&] { main->post([&] { order.push_back("posted by a worker"); }); }).join();
    main->post([&] {
        order.push_back("first on the main thread");
        // Posted from inside a job: queued behind the jobs posted before.
        main->post([&] {
            order.push_back("posted by a job");
            g_main_loop_quit(loop);
        });
        order.push_back("the job goes on");
    });
    main->post([&] { order.push_back("second on the main thread"); });
    EXPECT_TRUE(order.empty()) << "a job ran inside post()";

    run_loop(loop);
    g_main_loop_unref(loop);
    EXPECT_EQ(order,
              (std::vector<std::string>{"posted by a worker", "first on the main thread", "the job goes on",
                                        "second on the main thread", "posted by a job"}));
}

TEST(GlibMainThread, AJobThatThrowsIsLoggedAndTheLoopGoesOn) {
    auto sink = std::make_shared<RecordingSink>();
    log::install(sink, log::Level::Info);
    auto main = make_glib_main_thread();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    bool later_ran = false;

    main->post([] { throw std::runtime_error("invalid UTF-8 byte"); });
    main->post([&] {
        later_ran = true;
        g_main_loop_quit(loop);
    });
    run_loop(loop);
    g_main_loop_unref(loop);

    EXPECT_TRUE(later_ran);
    EXPECT_EQ(sink->lines(),
              std::vector<std::string>{
                  "desktop::main_thread: a job on the main thread failed: invalid UTF-8 byte"});
}

// A body stream that gives some bytes, then fails: the page's side of the
// request went away part way.
struct BrokenStream {
    GInputStream parent;
    int reads;
};
struct BrokenStreamClass {
    GInputStreamClass parent_class;
};
G_DEFINE_TYPE(BrokenStream, broken_stream, G_TYPE_INPUT_STREAM)

void broken_stream_class_init(BrokenStreamClass* klass) {
    G_INPUT_STREAM_CLASS(klass)->read_fn = [](GInputStream* stream, void* buffer, gsize count, GCancellable*,
                                              GError** error) -> gssize {
        auto* self = reinterpret_cast<BrokenStream*>(stream);
        if (self->reads++ == 0 && count >= 7) {
            std::memcpy(buffer, "%PDF-1.", 7);
            return 7;
        }
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, "Connection closed");
        return -1;
    };
}

void broken_stream_init(BrokenStream* self) {
    self->reads = 0;
}

TEST(RequestBody, IsReadWholeAndAFailedReadIsAFailureNotTheEnd) {
    std::string large(200000, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7);
    GInputStream* whole =
        g_memory_input_stream_new_from_data(large.data(), static_cast<gssize>(large.size()), nullptr);
    EXPECT_EQ(read_request_body(whole), large);
    g_object_unref(whole);

    EXPECT_EQ(read_request_body(nullptr), "") << "a request without a body";

    GInputStream* broken = G_INPUT_STREAM(g_object_new(broken_stream_get_type(), nullptr));
    EXPECT_EQ(error_of(read_request_body(broken)), "the request body could not be read: Connection closed");
    g_object_unref(broken);
}

} // namespace
} // namespace desktop
