/*
 * Sends requests through command and facility tables and checks what arrives at the responder. The
 * helper call does this for one command and blocks on a future until the answer is there, so it
 * serves inline commands and worker tasks alike. Tests that care about the moment of the answer,
 * or the thread on which something ends, call route themselves and hold the responder. An answer
 * that never came would leave these tests waiting rather than failing.
 */
#include "desktop/commands.hpp"
#include "desktop/facilities.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "desktop/testing/future_responder.hpp"

namespace desktop {
namespace {

// Answers both requests with success and opens nothing, so that an AppHandle can be built without
// starting programs.
class NullOpener final : public Opener {
public:
    Result<void> open_path(const std::filesystem::path&) override { return {}; }
    Result<void> open_path_as(const std::filesystem::path&, std::string_view) override { return {}; }
};

// The runtime is made here and the test keeps no handle to it. The lifetime test below builds its
// handle by hand because it needs workers that go on after the application.
AppHandle test_app() {
    return AppHandle({PathResolver("test.id", std::filesystem::path("/nonexistent")), std::make_shared<NullOpener>(),
                      std::make_shared<Runtime>(2)});
}

Result<Answer> call(const CommandTable& table, const AppHandle& app, const std::string& name, Json args) {
    auto responder = std::make_shared<testing::FutureResponder>();
    auto answer = responder->future();
    // The route is wrapped in invoke_command instead of being called directly, because names the
    // table does not know must lead to an answer too; the not-found test reads its error from
    // here.
    invoke_command([&](const InvokeRequest& r, const auto& resp) { return table.route(r, resp, app); },
                   {name, std::move(args), "main"}, responder);
    return answer.get();
}

TEST(ReadArgs, RefusalsNameTheKeyTheCommandAndTheReason) {
    // The third member makes lock optional: the cases accept it missing or null, while id is
    // refused in both states.
    std::vector<ArgSpec> specs{{"id", ArgKind::Text}, {"lock", ArgKind::Boolean, true}};
    struct Case {
        Json args;
        std::string expected; // empty: accepted
    };
    // A required key that is null counts as present with the wrong type, so its message differs
    // from that of a missing key. Keys outside the specs, such as `other`, are ignored.
    const Case cases[] = {
        {{{"id", "a"}}, ""},
        {{{"id", "a"}, {"lock", nullptr}}, ""},
        {{{"id", "a"}, {"lock", true}, {"other", 1}}, ""},
        {Json::object(), "invalid args `id` for command `cmd`: command cmd missing required key id"},
        {{{"id", 5}}, "invalid args `id` for command `cmd`: invalid type: integer `5`, expected a string"},
        {{{"id", nullptr}}, "invalid args `id` for command `cmd`: invalid type: null, expected a string"},
        {{{"id", "a"}, {"lock", "yes"}},
         "invalid args `lock` for command `cmd`: invalid type: string \"yes\", expected a boolean"},
    };
    for (const auto& c : cases) {
        auto read = read_args("cmd", specs, c.args);
        if (c.expected.empty())
            EXPECT_TRUE(read.has_value()) << c.args.dump();
        else
            EXPECT_EQ(error_of(read), c.expected) << c.args.dump();
    }
}

TEST(CommandTable, MatchesNamesExactlyAndAnswersUnknownOnesNotFound) {
    auto app = test_app();
    CommandTable table;
    table.add({"get_thing", {}, CommandRun::Task, [](const AppHandle&, const CommandArgs&) -> Result<Answer> {
                   return Answer("thing");
               }});
    EXPECT_EQ(call(table, app, "get_thing", Json::object()), Answer("thing"));
    // Near misses in letter case, trailing space and length: the lookup may not fold case, trim,
    // or match by prefix.
    for (const char* name : {"Get_thing", "get_thing ", "get_thin", "get_things", ""})
        EXPECT_EQ(error_of(call(table, app, name, Json::object())), fmt::format("Command {} not found", name));
}

TEST(CommandTable, InlineCommandsAnswerBeforeRouteReturns) {
    auto app = test_app();
    CommandTable table;
    std::thread::id ran_on;
    table.add({"now", {}, CommandRun::Inline, [&](const AppHandle&, const CommandArgs&) -> Result<Answer> {
                   ran_on = std::this_thread::get_id();
                   return Answer(nullptr);
               }});
    auto responder = std::make_shared<testing::FutureResponder>();
    auto answer = responder->future();
    ASSERT_TRUE(table.route({"now", Json::object(), "main"}, responder, app));
    // A wait of zero seconds only asks whether the answer is already there; an answer still on its
    // way would give a timeout. The check is fatal so that get cannot block afterwards.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(answer.get(), Answer(nullptr));
    // Equal ids show that the body ran on the thread that called route, not on a worker.
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(CommandTable, TasksRunOnWorkersAndBadArgumentsStopThemBeforeTheBody) {
    auto app = test_app();
    CommandTable table;
    // Atomic because the body counts on a worker while the test reads on its own thread.
    std::atomic<int> bodies = 0;
    table.add({"echo", {{"line", ArgKind::Text}}, CommandRun::Task,
               [&](const AppHandle&, const CommandArgs& args) -> Result<Answer> {
                   ++bodies;
                   return Answer(args.text("line"));
               }});
    EXPECT_EQ(call(table, app, "echo", {{"line", "hi"}}), Answer("hi"));
    EXPECT_EQ(error_of(call(table, app, "echo", Json::object())),
              "invalid args `line` for command `echo`: command echo missing required key line");
    // The first call raised the count from 0 to 1. The second was refused while its arguments were
    // read, so the body did not run again.
    EXPECT_EQ(bodies, 1);
}

// State whose end is recorded: where the application ends, its windows end.
struct EndProbe {
    std::promise<std::thread::id> ended_on;
    // Members are destroyed after this body, so the promise is still alive here. The future taken
    // from it earlier stays readable once the probe is gone.
    ~EndProbe() { ended_on.set_value(std::this_thread::get_id()); }
};

// Holds the worker inside its answer, as a bridge answer being sent does,
// until the caller has gone on.
class LingeringResponder final : public Responder {
public:
    // The answer is set before the wait. The other way round both sides would block, since the
    // test calls go_on only after it has read the answer. Good for one answer only: a promise can
    // be set, and its future taken, just once.
    void respond(Result<Answer> answer) override {
        m_answer.set_value(std::move(answer));
        m_go_on.get_future().wait();
    }
    std::future<Result<Answer>> future() { return m_answer.get_future(); }
    // May come before the worker reaches its wait: the promise keeps the value, so the signal is
    // not lost.
    void go_on() { m_go_on.set_value(); }

private:
    std::promise<Result<Answer>> m_answer;
    std::promise<void> m_go_on;
};

// A task lets go of the application before it answers, so that the caller,
// once answered, holds the last handle and the application ends on its thread.
TEST(CommandTable, TasksLetGoOfTheApplicationBeforeTheyAnswer) {
    CommandTable commands;
    commands.add({"ping", {}, CommandRun::Task, [](const AppHandle&, const CommandArgs&) -> Result<Answer> {
                      return Answer("pong");
                  }});
    FacilityTable facilities;
    // A facility answers from inside its own body, where a command returns its answer to the
    // table. Letting go of the application once the body has returned would therefore be too late
    // on this route.
    facilities.add({"plugin:test|ping", CommandRun::Task,
                    [](const AppHandle&, const InvokeRequest&, const std::shared_ptr<Responder>& responder) {
                        responder->respond(Answer("pong"));
                    }});
    // The workers outlive the application here: ending a runtime waits for its jobs.
    auto runtime = std::make_shared<Runtime>(2);
    for (const char* name : {"ping", "plugin:test|ping"}) {
        auto responder = std::make_shared<LingeringResponder>();
        auto answer = responder->future();
        std::future<std::thread::id> ended_on;
        {
            // The test's only handle. It goes at the end of this block, and if the task has let go
            // by then, the application ends there and takes the probe with it.
            AppHandle app({PathResolver("test.id", std::filesystem::path("/nonexistent")),
                           std::make_shared<NullOpener>(), runtime});
            auto probe = std::make_shared<EndProbe>();
            // Taken before the move below, which leaves probe empty.
            ended_on = probe->ended_on.get_future();
            app.manage(std::move(probe));
            InvokeRequest request{name, Json::object(), "main"};
            if (std::string_view(name).starts_with("plugin:"))
                ASSERT_TRUE(facilities.route(request, responder, app));
            else
                ASSERT_TRUE(commands.route(request, responder, app));
            EXPECT_EQ(answer.get(), Answer("pong")) << name;
        }
        // Released before ended_on is read. If the worker still held the application, it would end
        // only now and on the worker's thread, so the comparison fails instead of the test
        // hanging.
        responder->go_on();
        EXPECT_EQ(ended_on.get(), std::this_thread::get_id()) << name;
    }
}

TEST(CommandTable, AFaultInsideABodyBecomesTheCallsFailure) {
    auto app = test_app();
    CommandTable table;
    // The exception leaves the body on a worker thread. It has to be caught there and turned into
    // an answer, its text placed after "internal error: ", or call would wait for ever.
    table.add({"broken", {}, CommandRun::Task, [](const AppHandle&, const CommandArgs&) -> Result<Answer> {
                   throw std::runtime_error("boom");
               }});
    EXPECT_EQ(error_of(call(table, app, "broken", Json::object())), "internal error: boom");
}

} // namespace
} // namespace desktop
