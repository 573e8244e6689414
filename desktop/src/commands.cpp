/*
 * Takes a call from its name to its answer: the table finds the command, the arguments are checked
 * against the command's specs, and the body runs with those that passed. Inline commands answer
 * before route returns; the others answer from a task on the application's runtime. A refused
 * argument or an exception inside the body becomes a failed answer. The table must be filled
 * before the first call, since tasks keep references into it.
 */
#include "desktop/commands.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace desktop {

namespace {

const char* expected_name(ArgKind kind) {
    switch (kind) {
    case ArgKind::Text:
        return "a string";
    case ArgKind::Boolean:
        return "a boolean";
    case ArgKind::Object:
        return "a map";
    case ArgKind::Any:
        return "any value";
    }
    return "a value";
}

bool has_kind(const Json& value, ArgKind kind) {
    switch (kind) {
    case ArgKind::Text:
        return value.is_string();
    case ArgKind::Boolean:
        return value.is_boolean();
    case ArgKind::Object:
        return value.is_object();
    case ArgKind::Any:
        return true;
    }
    return false;
}

std::string failure_of(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return fmt::format("internal error: {}", e.what());
    } catch (...) {
        return "internal error";
    }
}

// Runs a command's body; a programmer fault thrown inside it becomes the
// call's failure instead of taking the program down.
Result<Answer> run_body(const Command& command, const AppHandle& app, const Json& args) {
    try {
        auto read = read_args(command.name, command.args, args);
        if (!read)
            return Failure(std::move(read).error());
        return command.body(app, *read);
    } catch (...) {
        return fail(failure_of(std::current_exception()));
    }
}

} // namespace

Result<std::string> read_whole_body(BodySource& body) {
    std::string bytes;
    // The announced size serves only as a hint, capped at 1 GiB, so that a huge figure does not
    // claim that much memory at once; longer bodies grow as they are read.
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(body.size(), 1u << 30)));
    for (;;) {
        auto piece = TRY(body.next());
        if (piece.empty())
            return bytes;
        bytes.append(piece);
    }
}

const Json& CommandArgs::value(const std::string& key) const {
    // A missing key reads as null; the static value keeps the returned reference valid.
    static const Json null_value;
    auto found = m_values.find(key);
    return found == m_values.end() ? null_value : *found;
}

// Throws when the argument is absent or of another kind; inside a body, run_body turns that into a
// failed answer.
std::string CommandArgs::text(const std::string& key) const { return value(key).get<std::string>(); }

std::optional<std::string> CommandArgs::optional_text(const std::string& key) const {
    const Json& v = value(key);
    if (v.is_null())
        return std::nullopt;
    return v.get<std::string>();
}

bool CommandArgs::boolean(const std::string& key) const { return value(key).get<bool>(); }

std::optional<bool> CommandArgs::optional_boolean(const std::string& key) const {
    const Json& v = value(key);
    if (v.is_null())
        return std::nullopt;
    return v.get<bool>();
}

// Checks in the order of the specs and stops at the first refusal. Arguments that no spec names
// are left out of the result.
Result<CommandArgs> read_args(const std::string& command, const std::vector<ArgSpec>& specs, const Json& args) {
    Json values = Json::object();
    for (const auto& spec : specs) {
        auto refuse = [&](const std::string& reason) {
            return fail("invalid args `{}` for command `{}`: {}", spec.key, command, reason);
        };
        const Json* found = nullptr;
        if (args.is_object()) {
            if (auto it = args.find(spec.key); it != args.end())
                found = &*it;
        }
        if (!found || found->is_null()) {
            // An optional argument that is absent or null is left out, and its check is not run. A
            // required one that is null goes on to the kind test, where ArgKind::Any accepts it
            // and the other kinds refuse it.
            if (spec.optional)
                continue;
            if (!found)
                return refuse(fmt::format("command {} missing required key {}", command, spec.key));
        }
        if (!has_kind(*found, spec.kind))
            return refuse(fmt::format("invalid type: {}, expected {}", describe_json_value(*found), expected_name(spec.kind)));
        if (spec.check) {
            if (auto checked = spec.check(*found); !checked)
                return refuse(checked.error());
        }
        values[spec.key] = *found;
    }
    return CommandArgs(std::move(values));
}

void CommandTable::add(Command command) {
    if (command.name.empty() || !command.body)
        throw std::logic_error("a command needs a name and a body");
    // Length and name are taken first, since command is moved from below.
    std::size_t length = command.name.size();
    std::string name = command.name;
    auto [_, inserted] = m_commands.try_emplace(std::move(name), std::move(command));
    if (!inserted)
        throw std::logic_error("a command name is added once");
    m_shortest = std::min(m_shortest, length);
    m_longest = std::max(m_longest, length);
}

bool CommandTable::route(const InvokeRequest& request, const std::shared_ptr<Responder>& responder,
                         const AppHandle& app) const {
    const std::string& name = request.command;
    // A cheap way out: a name shorter or longer than those in the table cannot be in it. False
    // leaves the call unanswered for the caller.
    if (name.size() < m_shortest || name.size() > m_longest)
        return false;
    auto found = m_commands.find(name);
    if (found == m_commands.end())
        return false;
    const Command& command = found->second;
    if (command.run == CommandRun::Inline) {
        responder->respond(run_body(command, app, request.args));
        return true;
    }
    // The table outlives every task: it is built once, before the first call.
    app.runtime().spawn([&command, app = AppHandle(app), args = request.args, responder]() mutable {
        // The task works on its own copies of the handle and the arguments, as it may run after
        // route has returned.
        auto answer = run_body(command, app, args);
        // Let go of the application before answering: whoever waits for the
        // answer may then end the application, runtime included, from its own
        // thread rather than leave it to this worker.
        { auto released = std::move(app); }
        responder->respond(std::move(answer));
    });
    return true;
}

void invoke_command(const CommandHandler& handler, const InvokeRequest& request,
                    const std::shared_ptr<Responder>& responder) {
    // A handler that returns false must not have answered, or the call would get two answers.
    if (!handler(request, responder))
        responder->respond(fail("Command {} not found", request.command));
}

} // namespace desktop
