#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "desktop/app_handle.hpp"
#include "desktop/capabilities.hpp"
#include "desktop/fd.hpp"
#include "desktop/json.hpp"
#include "desktop/result.hpp"

namespace desktop {

// The body of a call read from its connection while the command runs, for
// the commands that take their payload as it arrives (a file written as its
// bytes come in). Read from one thread at a time.
class BodySource {
public:
    virtual ~BodySource() = default;
    // The length the call declared.
    virtual std::uint64_t size() const = 0;
    // The next bytes, valid until the next call; empty once the whole body is
    // read. A body that ends before its declared length, or stalls, is a
    // failure, never an end.
    virtual Result<std::string_view> next() = 0;
};

// The rest of a body, whole.
Result<std::string> read_whole_body(BodySource& body);

// One call of a command from the web UI.
struct InvokeRequest {
    std::string command;
    Json args;                 // the JSON arguments object as sent
    std::string webview_label; // the web view the call came from
    // A call may carry its payload as raw bytes (a file's content): then the
    // arguments travel beside it and the bytes are here, never in JSON.
    std::optional<std::string> raw_body = {};
    // For a facility command ("plugin:<facility>|<command>"): where the grant
    // lets it act, once the call has passed the capability check.
    std::optional<ScopeSet> scopes = {};
    // Instead of raw_body, for a command that takes it so: the raw body as it
    // arrives.
    std::shared_ptr<BodySource> body_stream = {};
};

// A command's JSON result. Members keep the order they were written in, so a
// record's answer reads in its declared order.
using Answer = OrderedJson;

// Answers one call, exactly once, from any thread: the JSON result, or the
// failure message that rejects the web UI's call.
// An answer's bytes made while they are sent (the rest of a body that is
// still arriving), read from the thread that sends them.
class AnswerStream {
public:
    virtual ~AnswerStream() = default;
    // Appends the next bytes, at most `most` and at least one, to `into`,
    // waiting until there are some; false when the bytes cannot come (the
    // source failed or was cancelled, or the stream was abandoned).
    virtual bool next(std::string& into, std::size_t most) = 0;
    // Whoever took the bytes went away: the source stops, and a wait in
    // next() ends.
    virtual void abandon() = 0;
};

class Responder {
public:
    virtual ~Responder() = default;
    virtual void respond(Result<Answer> answer) = 0;
    // Answers with raw bytes, which reach the page as an ArrayBuffer. A
    // responder that carries only JSON answers them as an array of numbers.
    virtual void respond_bytes(std::string bytes) {
        respond(Answer(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
    }
    // Whether the answer may be an open file, whose bytes then go to the page
    // straight from it as they are sent (respond_file); otherwise the command
    // reads them itself and answers them with respond_bytes.
    virtual bool takes_files() const { return false; }
    // Answers with the first `size` bytes of the open file, as raw bytes.
    // Only for a responder that takes files.
    virtual void respond_file(std::shared_ptr<Fd> file, std::uint64_t size) {
        (void)file;
        (void)size;
        respond(fail("internal error: this call cannot be answered with a file"));
    }
    // Whether the answer may be a stream of a known length, whose bytes then
    // go to the page as they are made (respond_stream).
    virtual bool takes_streams() const { return false; }
    // Answers with the `size` bytes the stream makes, as raw bytes. Only for
    // a responder that takes streams.
    virtual void respond_stream(std::shared_ptr<AnswerStream> stream, std::uint64_t size) {
        (void)size;
        stream->abandon();
        respond(fail("internal error: this call cannot be answered with a stream"));
    }
};

// Any: every JSON value passes the type test; the argument's check reads it.
enum class ArgKind { Text, Boolean, Object, Any };

// One argument the web UI sends. An optional argument may be absent or null.
// `check`, when set, reads the value further and answers the reason it is refused.
struct ArgSpec {
    std::string key;
    ArgKind kind = ArgKind::Text;
    bool optional = false;
    std::function<Result<void>(const Json&)> check = {};
};

// The arguments of one call, read and checked against the command's specs.
class CommandArgs {
public:
    explicit CommandArgs(Json values) : m_values(std::move(values)) {}

    std::string text(const std::string& key) const;
    std::optional<std::string> optional_text(const std::string& key) const;
    bool boolean(const std::string& key) const;
    std::optional<bool> optional_boolean(const std::string& key) const;
    // The value under a key, or null when absent.
    const Json& value(const std::string& key) const;

private:
    Json m_values;
};

// Reads the call's arguments against their ArgSpecs. The failure is the bridge's
// argument message: "invalid args `key` for command `name`: reason".
Result<CommandArgs> read_args(const std::string& command, const std::vector<ArgSpec>& specs, const Json& args);

enum class CommandRun {
    Inline, // answered on the calling thread before the router returns
    Task,   // run as a task on the runtime's workers
};

using CommandBody = std::function<Result<Answer>(const AppHandle& app, const CommandArgs& args)>;

struct Command {
    std::string name;
    std::vector<ArgSpec> args;
    CommandRun run = CommandRun::Task;
    CommandBody body;
};

// A program's command set. Each module adds its own entries; routing matches
// names exactly, byte for byte, after a pre-check on their length.
class CommandTable {
public:
    void add(Command command); // a name is added once
    std::size_t size() const { return m_commands.size(); }
    bool contains(const std::string& name) const { return m_commands.contains(name); }

    // Takes the request when it names a command of the table and answers it
    // through the responder (inline: before returning; task: later, from a
    // worker). Answers false, without touching the responder, for any other name.
    bool route(const InvokeRequest& request, const std::shared_ptr<Responder>& responder,
               const AppHandle& app) const;

private:
    std::unordered_map<std::string, Command> m_commands;
    std::size_t m_shortest = SIZE_MAX;
    std::size_t m_longest = 0;
};

using CommandHandler = std::function<bool(const InvokeRequest&, const std::shared_ptr<Responder>&)>;

// The bridge's side of a call: hands it to the program's handler and rejects
// it with "Command <name> not found" when the handler does not take it.
void invoke_command(const CommandHandler& handler, const InvokeRequest& request,
                    const std::shared_ptr<Responder>& responder);

} // namespace desktop
