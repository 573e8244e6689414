#include "desktop/facilities.hpp"

#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace desktop {

namespace {

void run_guarded(const FacilityCommand& command, const AppHandle& app, const InvokeRequest& call,
                 const std::shared_ptr<Responder>& responder) {
    try {
        command.handler(app, call, responder);
    } catch (const std::exception& error) {
        responder->respond(fail("internal error: {}", error.what()));
    } catch (...) {
        responder->respond(fail("internal error"));
    }
}

// Holds back an answer given while a task's handler still runs, so that the
// task can let go of the application first: whoever waits for the answer may
// then end the application (its windows included) from its own thread rather
// than leave that to the worker. Answers given later, from elsewhere, pass at once.
class HeldResponder final : public Responder {
public:
    explicit HeldResponder(std::shared_ptr<Responder> inner) : m_inner(std::move(inner)) {}

    void respond(Result<Answer> answer) override {
        pass([inner = m_inner, answer = std::move(answer)]() mutable { inner->respond(std::move(answer)); });
    }
    void respond_bytes(std::string bytes) override {
        pass([inner = m_inner, bytes = std::move(bytes)]() mutable { inner->respond_bytes(std::move(bytes)); });
    }
    bool takes_files() const override { return m_inner->takes_files(); }
    void respond_file(std::shared_ptr<Fd> file, std::uint64_t size) override {
        pass([inner = m_inner, file = std::move(file), size]() mutable { inner->respond_file(std::move(file), size); });
    }
    bool takes_streams() const override { return m_inner->takes_streams(); }
    void respond_stream(std::shared_ptr<AnswerStream> stream, std::uint64_t size) override {
        pass([inner = m_inner, stream = std::move(stream), size]() mutable {
            inner->respond_stream(std::move(stream), size);
        });
    }

    // The handler has returned: what it answered goes out now, in order (the
    // responder behind takes the first answer and reports any later one).
    void release() {
        std::vector<std::function<void()>> held;
        {
            std::lock_guard lock(m_mutex);
            m_running = false;
            held = std::move(m_held);
        }
        for (auto& answer : held)
            answer();
    }

private:
    void pass(std::function<void()> answer) {
        {
            std::lock_guard lock(m_mutex);
            if (m_running) {
                m_held.push_back(std::move(answer));
                return;
            }
        }
        answer();
    }

    std::shared_ptr<Responder> m_inner;
    std::mutex m_mutex;
    bool m_running = true;
    std::vector<std::function<void()>> m_held;
};

} // namespace

void FacilityTable::add(FacilityCommand command) {
    if (command.key.empty() || !command.handler)
        throw std::logic_error("a facility command needs a key and a handler");
    std::string key = command.key;
    if (!m_commands.try_emplace(std::move(key), std::move(command)).second)
        throw std::logic_error("a facility command is added once");
}

bool FacilityTable::route(const InvokeRequest& call, const std::shared_ptr<Responder>& responder,
                          const AppHandle& app) const {
    auto found = m_commands.find(call.command);
    if (found == m_commands.end())
        return false;
    const FacilityCommand& command = found->second;
    if (command.run == CommandRun::Inline) {
        run_guarded(command, app, call, responder);
        return true;
    }
    // The table outlives every task: it is built once, before the first call.
    // (The handle is copied into a member of its own: a copy of the const
    // reference would be const, and moving it out would copy it.)
    app.runtime().spawn([&command, app = AppHandle(app), call, responder]() mutable {
        auto held = std::make_shared<HeldResponder>(responder);
        run_guarded(command, app, call, held);
        { auto released = std::move(app); }
        held->release();
    });
    return true;
}

} // namespace desktop
