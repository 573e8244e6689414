// Starts the real JVM on the document-server double and talks to it over
// loopback HTTP, the way the shell and its tests will.

#include "double_process.hpp"
#include "resource_dir.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace doubles::test;

// The local address of the socket listening on `port`, as /proc shows it:
// hexadecimal, in IPv6 form when Java opened a dual-stack socket.
std::string listening_address(int port) {
    // IPv4 and IPv6 sockets are listed in separate tables, so a dual-stack listener is found only
    // in the second one.
    for (const char* table_path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream table(table_path);
        std::string line;
        // The first line of each table holds the column titles.
        std::getline(table, line);
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            auto colon = local.find(':');
            if (state == "0A" && std::stoi(local.substr(colon + 1), nullptr, 16) == port)
                return local.substr(0, colon);
        }
    }
    // Not a possible address, so the caller's matcher fails and shows this text.
    return "not listening";
}

TEST(DocumentServerDouble, AnnouncesItsPortAnswersReadyAndRecordsTheLaunch) {
    // Declared before the child so that it is destroyed after it: the JVM is killed first and then
    // its files are removed.
    TempDir temp;
    fs::create_directory(temp.path() / "work");
    Child child({.args = {"-Xmx64m", "-Dserver.port=0", "-jar", k_jar.string()},
                 .env = {{"QPDF_DOUBLE_RECORD", (temp.path() / "record.json").string()},
                         {"SHELL_PARENT_PID", std::to_string(::getpid())}},
                 .cwd = temp.path() / "work"});

    // One deadline covers both reads, so a slow first line leaves less time for the second.
    auto deadline = Clock::now() + 120s;
    // Reads the line itself instead of calling port(), which would skip earlier lines; here the
    // announcement must be the very first one.
    auto first = child.out().next(deadline);
    ASSERT_TRUE(first);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(*first, match, k_port_line)) << *first;
    int port = std::stoi(match[1]);
    EXPECT_GT(port, 0);
    EXPECT_EQ(child.out().next(deadline), k_started_line);
    // 127.0.0.1 (plain or IPv4-mapped), never every interface.
    EXPECT_THAT(listening_address(port), testing::AnyOf("0100007F", "0000000000000000FFFF00000100007F"));

    auto answer = http(port, "GET", "/api/v1/config/app-config");
    ASSERT_EQ(answer.status, 200) << answer.head;
    auto config = json::parse(answer.body);
    EXPECT_EQ(config["dependenciesReady"], true);
    EXPECT_EQ(config["enableLogin"], false);

    // Read only after the double has answered a request, so no waiting for the file is needed.
    auto record = read_json(temp.path() / "record.json");
    // "argv" is the whole command line in order, while "args" splits the same words into the
    // options before -jar, the package, and the arguments after it, of which there are none here.
    EXPECT_EQ(record["argv"], json({"-Xmx64m", "-Dserver.port=0", "-jar", k_jar.string()}));
    EXPECT_EQ(record["args"]["jvm"], json({"-Xmx64m", "-Dserver.port=0"}));
    EXPECT_EQ(record["args"]["jar"], k_jar.string());
    EXPECT_EQ(record["args"]["main"], json::array());
    // Equal only if the launched program is the JVM itself, with no wrapper process in between.
    EXPECT_EQ(record["pid"], child.pid());
    // The comparison as text works because TempDir resolves symbolic links in its path.
    EXPECT_EQ(record["cwd"], (temp.path() / "work").string());
    EXPECT_EQ(record["env"]["SHELL_PARENT_PID"], std::to_string(::getpid()));
    // PATH is not in the launch's own variables, so this shows that the inherited environment
    // reaches the child.
    EXPECT_EQ(record["env"]["PATH"], std::getenv("PATH"));
}

// The shell's own launch: its Java launcher and package found through the
// resource directory, its twelve arguments, its four variables.
TEST(DocumentServerDouble, RecordsTheShellsLaunchThroughAResourceDirectory) {
    TempDir temp;
    auto resources = doubles::make_resource_dir(temp.path() / "resources", k_jar);
    EXPECT_EQ(resources.jar.filename(), "quorvane-pdf-double.jar");
    auto data = temp.path() / "data";
    // The directory must exist before the launch, because the child changes into it. Its "logs"
    // directory is not made here, yet the log file is expected there at the end.
    fs::create_directories(data);
    std::vector<std::string> args{"-Xmx2g",
                                  "-XX:+ExitOnOutOfMemoryError",
                                  "-DBROWSER_OPEN=false",
                                  "-DQUORVANE_PDF_SHELL_MODE=true",
                                  "-Dlogging.file.path=" + (data / "logs").string(),
                                  "-Dlogging.file.name=quorvane-pdf.log",
                                  "-Dserver.port=0",
                                  "-Dsecurity.enableLogin=false",
                                  "-Dsecurity.csrfDisabled=true",
                                  "-Dserver.address=127.0.0.1",
                                  "-jar",
                                  resources.jar.string()};
    // These values replace inherited variables of the same name, so an outer run cannot change
    // what is compared.
    std::map<std::string, std::string> env{{"SHELL_PARENT_PID", std::to_string(::getpid())},
                                           {"QUORVANE_PDF_CONFIG_DIR", (data / "configs").string()},
                                           {"QUORVANE_PDF_LOG_DIR", (data / "logs").string()},
                                           {"QUORVANE_PDF_WORK_DIR", data.string()},
                                           {"QPDF_DOUBLE_RECORD", (temp.path() / "record.json").string()}};
    Child child({.program = resources.java.string(), .args = args, .env = env, .cwd = data});
    // Waiting for the port line comes first; the record and the log file are read only after it.
    int port = child.port();

    auto record = read_json(temp.path() / "record.json");
    EXPECT_EQ(record["argv"], json(args));
    for (const char* name :
         {"SHELL_PARENT_PID", "QUORVANE_PDF_CONFIG_DIR", "QUORVANE_PDF_LOG_DIR", "QUORVANE_PDF_WORK_DIR"})
        EXPECT_EQ(record["env"][name], env.at(name)) << name;
    EXPECT_EQ(record["cwd"], data.string());
    // Looks for the announcement as part of the text, so the log may put something before it or
    // hold other lines.
    EXPECT_NE(read_text(data / "logs" / "quorvane-pdf.log").find(fmt::format("running on port: {}", port)),
              std::string::npos);
}

TEST(DocumentServerDouble, ReportsNotReadyUntilTheConfiguredTimeHasPassed) {
    auto launched = Clock::now(); // the double's clock starts later than this
    Child child({.args = {"-Xmx64m", "-Dserver.port=0", "-jar", k_jar.string()},
                 .env = {{"QPDF_DOUBLE_READY_AFTER_MS", "3000"}}});
    int port = child.port();
    auto config = json::parse(http(port, "GET", "/api/v1/config/app-config").body);
    EXPECT_EQ(config["defaultLocale"], "en-GB");
    // Only an answer that came within the 3 s says what it must be; a busy
    // machine may start the double later than that.
    if (Clock::now() - launched < 3s) {
        EXPECT_EQ(config["dependenciesReady"], false);
    }

    auto deadline = Clock::now() + 120s;
    // The time is checked first, so no request starts after the deadline. Any answer other than
    // true, including a missing member, means another try after a short pause.
    while (Clock::now() < deadline &&
           json::parse(http(port, "GET", "/api/v1/config/app-config").body)["dependenciesReady"] != true)
        std::this_thread::sleep_for(100ms);
    // A loop that ended because the double was ready still has time left; one that ran out of time
    // fails here.
    EXPECT_LT(Clock::now(), deadline) << "never became ready";
}

TEST(DocumentServerDouble, RecordsEveryRequestAndRefusesWhatItDoesNotServe) {
    TempDir temp;
    auto requests = temp.path() / "requests.jsonl";
    Child child({.args = {"-Xmx64m", "-Dserver.port=0", "-jar", k_jar.string()},
                 .env = {{"QPDF_DOUBLE_REQUESTS", requests.string()}}});
    int port = child.port();

    // The query must not influence routing: the request is served, and path and query are recorded
    // apart.
    EXPECT_EQ(http(port, "GET", "/api/v1/config/app-config?probe=1").status, 200);
    // A known path with the wrong method gives 405, whereas an unknown path gives 404.
    EXPECT_EQ(http(port, "POST", "/api/v1/config/app-config", "hello").status, 405);
    EXPECT_EQ(http(port, "GET", "/api/v1/general/unknown").status, 404);

    // The order of the lines is fixed because http() reads each answer to its end before the next
    // request starts.
    auto lines = read_json_lines(requests);
    // Must be fatal, since the checks below index the lines directly.
    ASSERT_EQ(lines.size(), 3u) << read_text(requests);
    EXPECT_EQ(lines[0]["method"], "GET");
    EXPECT_EQ(lines[0]["path"], "/api/v1/config/app-config");
    EXPECT_EQ(lines[0]["query"], "probe=1");
    EXPECT_EQ(lines[0]["headers"]["host"], fmt::format("127.0.0.1:{}", port));
    EXPECT_EQ(lines[0]["bodySize"], 0);
    EXPECT_EQ(lines[1]["method"], "POST");
    // The refused request is recorded with the five bytes of "hello", so recording does not depend
    // on the answer.
    EXPECT_EQ(lines[1]["bodySize"], 5);
    EXPECT_EQ(lines[2]["path"], "/api/v1/general/unknown");
}

// One run of the double: the variables that steer it and everything it must print, line by line,
// before it ends with the given code.
struct Script {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> out; // "running on port: N" stands for the double's own port line
    std::vector<std::string> err;
    int exit_code;

    // GoogleTest finds this function when it prints a parameter, so a failure names the script
    // instead of dumping its contents.
    friend void PrintTo(const Script& script, std::ostream* os) { *os << script.name; }
};

class ScriptedDouble : public testing::TestWithParam<Script> {};

TEST_P(ScriptedDouble, PrintsWhatItIsToldAndExitsWithTheGivenCode) {
    const auto& script = GetParam();
    Child child({.args = {"-Xmx64m", "-Dserver.port=0", "-jar", k_jar.string()}, .env = script.env});
    auto deadline = Clock::now() + 120s;
    // Collects lines until the child closes its output, normally by exiting. Standard error is
    // read only afterwards, so a script's error text must fit into the pipe, or the child would
    // block on it.
    auto out = child.out().rest(deadline);
    // A fatal check, because the loop uses the same index for both lists.
    ASSERT_EQ(out.size(), script.out.size()) << fmt::format("{}", fmt::join(out, "\n"));
    for (size_t i = 0; i < out.size(); ++i) {
        if (script.out[i] == "running on port: N")
            EXPECT_TRUE(std::regex_match(out[i], k_port_line)) << out[i];
        else
            EXPECT_EQ(out[i], script.out[i]);
    }
    EXPECT_EQ(child.err().rest(deadline), script.err);
    // exit_code answers nothing for a child that was killed by a signal or is still running, and
    // nothing equals none of the expected codes.
    EXPECT_EQ(child.exit_code(), script.exit_code);
}

// The silent script still prints the started line but no port line, then its extra text split at
// the line feeds; its 130 is an ordinary exit code, not a signal. The bad setting is refused
// before anything reaches standard output. The function at the end supplies the test names, so a
// script's name may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptedDouble,
    testing::Values(Script{"ExitsAfterAnnouncing",
                           {{"QPDF_DOUBLE_EXIT_AFTER_MS", "0"}},
                           {"running on port: N", k_started_line},
                           {},
                           0},
                    Script{
                        "SilentWithExtraLines",
                        {{"QPDF_DOUBLE_SILENT", "1"},
                         {"QPDF_DOUBLE_STDOUT", "running on port:8080\nrunning on port: 70000"},
                         {"QPDF_DOUBLE_STDERR", "ERROR boom\njava.lang.ClassNotFoundException: org.Missing"},
                         {"QPDF_DOUBLE_EXIT_CODE", "130"},
                         {"QPDF_DOUBLE_EXIT_AFTER_MS", "300"}},
                        {k_started_line, "running on port:8080", "running on port: 70000"},
                        {"ERROR boom", "java.lang.ClassNotFoundException: org.Missing"},
                        130},
                    Script{"BadKnob",
                           {{"QPDF_DOUBLE_READY_AFTER_MS", "soon"}},
                           {},
                           {"ERROR QPDF_DOUBLE_READY_AFTER_MS is not a whole number: soon"},
                           2}),
    [](const testing::TestParamInfo<Script>& param) { return std::string(param.param.name); });

TEST(DocumentServerDouble, FailsWithAddressAlreadyInUseWhenItsPortIsTaken) {
    Child first({.args = {"-Xmx64m", "-Dserver.port=0", "-jar", k_jar.string()}});
    // Waiting for the announcement makes sure that the port is taken before the second JVM tries
    // it. `first` must stay in scope to the end, as its destructor kills the process.
    int port = first.port();

    Child second({.args = {"-Xmx64m", fmt::format("-Dserver.port={}", port), "-jar", k_jar.string()}});
    auto deadline = Clock::now() + 120s;
    // Reading to the end of standard error also waits for the second JVM to finish writing, so the
    // checks below see its complete output.
    auto err = second.err().rest(deadline);
    EXPECT_TRUE(std::ranges::any_of(err, [](const std::string& line) {
        return line.find("Address already in use") != std::string::npos;
    })) << fmt::format("{}", fmt::join(err, "\n"));
    // No port line may appear, otherwise a reader of the output would take the other process's
    // port for this one's.
    EXPECT_EQ(second.out().rest(deadline), std::vector<std::string>{});
    EXPECT_EQ(second.exit_code(), 1);

    EXPECT_EQ(http(port, "GET", "/api/v1/config/app-config").status, 200); // the first one is unharmed
}

} // namespace

// --- remove-password -------------------------------------------------------

namespace {

// A one-page PDF, written out with a correct cross-reference table.
std::string plain_pdf() {
    // The position in this list gives the object number: the first entry is object 1, the second
    // object 2, and the references inside the texts depend on that.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"};
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at the start of "1 0
        // obj". The header line is 9 bytes long, which makes 9 the first offset.
        offsets.push_back(out.size());
        out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
    }
    size_t xref = out.size();
    // Entry 0 is the head of the list of free objects and has no object of its own, hence the
    // count of objects plus one: 4 for three objects.
    out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
    // Each entry must be exactly 20 bytes, because readers find entries by multiplication: ten
    // digits, a blank, five digits, a blank, the letter, a blank and the line feed.
    for (size_t offset : offsets)
        out += fmt::format("{:010d} 00000 n \n", offset);
    out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
    return out;
}

// The PDF encrypted by qpdf with the user password "open sesame".
std::string encrypted_pdf(const fs::path& dir) {
    // Both files stay in `dir`, so the caller must not need these two names for something else.
    auto plain = dir / "plain.pdf";
    auto locked = dir / "locked.pdf";
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // qpdf opens it.
    std::ofstream(plain, std::ios::binary) << plain_pdf();
    // The shell needs the quotes because the password contains a blank. The paths are quoted in
    // the same way and so must not contain a single quote themselves.
    std::string command =
        fmt::format("qpdf --encrypt 'open sesame' owner-pass 256 -- '{}' '{}'", plain.string(), locked.string());
    // Needs qpdf on the search path. If it is absent or fails, the exception fails the calling
    // test.
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("qpdf failed: " + command);
    return read_text(locked);
}

// The two belong together: `type` names the boundary that separates the parts in `body`.
struct Form {
    std::string type;
    std::string body;
};

// Builds the two-part upload by hand: the file first, then the password. Lines end in CR LF as
// multipart requires, and an empty line separates each part's headers from its content.
Form remove_password_form(const std::string& pdf, const std::string& password) {
    // In the body each separator is this text with two more dashes in front, and the last one also
    // has two behind. The text must not occur in the PDF, or the part would end there.
    const std::string boundary = "----DoubleTestBoundary";
    std::string body = fmt::format("--{}\r\nContent-Disposition: form-data; name=\"fileInput\"; filename=\"locked.pdf\"\r\n"
                                   "Content-Type: application/pdf\r\n\r\n{}\r\n"
                                   "--{}\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\n{}\r\n--{}--\r\n",
                                   boundary, pdf, boundary, password, boundary);
    return {"multipart/form-data; boundary=" + boundary, body};
}

// A PDF of the given pages, each with its own media box, /Rotate and one line of text.
struct TestPage {
    // The four numbers as they go between the brackets of /MediaBox, such as "0 0 200 100": two
    // opposite corners, not a width and height.
    std::string box;
    int rotate;
    // Placed unescaped in a PDF string, so it must not contain unbalanced parentheses or a
    // backslash.
    std::string text;
};

std::string text_pdf(const std::vector<TestPage>& pages) {
    // Objects 1 to 3 are fixed: the catalogue, the page tree and the font. The page tree stays
    // blank until the page numbers are known, but must hold its place so that the later numbers
    // come out right.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (const auto& page : pages) {
        std::string stream = fmt::format("BT /F1 12 Tf 20 20 Td ({}) Tj ET", page.text);
        // /Length counts the stream's own bytes only, not the line feed before "endstream".
        objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", stream.size(), stream));
        // After the push, the size of the list is the number of the object just added. The first
        // page therefore has its content in object 4 and is itself object 5, the second uses 6 and
        // 7.
        size_t content = objects.size();
        objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [{}] /Rotate {} "
                                      "/Resources << /Font << /F1 3 0 R >> >> /Contents {} 0 R >>",
                                      page.box, page.rotate, content));
        kids += fmt::format("{} 0 R ", objects.size());
    }
    // For three pages the list reads "5 0 R 7 0 R 9 0 R ". It has to be filled in before the loop
    // below, since the offsets depend on the final length of each object.
    objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size());
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
    }
    size_t xref = out.size();
    out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
    for (size_t offset : offsets)
        out += fmt::format("{:010d} 00000 n \n", offset);
    out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
    return out;
}

struct PdfInfoRun {
    // Nothing when the program did not end in time or was ended by a signal.
    std::optional<int> code;
    std::string out;
};

// Runs another main class from the double's package, which is why it is started with -cp and a
// class name instead of -jar. Only standard output is collected.
PdfInfoRun pdf_info(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"-cp", k_jar.string(), "qpdf.doubles.PdfInfo"};
    argv.insert(argv.end(), args.begin(), args.end());
    Child child({.args = argv});
    auto lines = child.out().rest(Clock::now() + 120s);
    std::string out;
    for (const auto& line : lines)
        out += line + "\n";
    // The exit code is asked for after the output has ended, and that wait has its own time limit.
    return {child.exit_code(), out};
}

bool is_encrypted(const std::string& pdf) {
    // Searches the raw bytes for the trailer key that points to the encryption settings. This
    // suits the small files made here; a page that contained the same characters uncompressed
    // would count as encrypted too.
    return pdf.find("/Encrypt") != std::string::npos;
}

} // namespace

TEST(DocumentServerDouble, RemovesThePasswordOfAPdfWithPdfBox) {
    TempDir temp;
    auto requests = temp.path() / "requests.jsonl";
    std::string locked = encrypted_pdf(temp.path());
    // Checks the starting point: with an unencrypted upload, the later check that the answer is
    // not encrypted would prove nothing.
    ASSERT_TRUE(is_encrypted(locked));
    Child child({.args = {"-Xmx256m", "-Dserver.port=0", "-jar", k_jar.string()},
                 .env = {{"QPDF_DOUBLE_REQUESTS", requests.string()}}});
    int port = child.port();
    const std::string path = "/api/v1/security/remove-password";

    auto right = remove_password_form(locked, "open sesame");
    auto unlocked = http(port, "POST", path, right.body, right.type);
    ASSERT_EQ(unlocked.status, 200) << unlocked.body;
    EXPECT_TRUE(unlocked.body.starts_with("%PDF-"));
    EXPECT_FALSE(is_encrypted(unlocked.body));

    struct Case {
        std::string password;
        std::string pdf;
        int status;
        std::string message;
    };
    // A wrong password and an unreadable file must be told apart, both by status and by the
    // message in the JSON answer.
    for (const Case& c : std::vector<Case>{
             {"wrong", locked, 500, "Cannot decrypt PDF, the password is incorrect"},
             {"x", "not a pdf at all", 400, "The file is not a readable PDF"},
         }) {
        auto form = remove_password_form(c.pdf, c.password);
        auto answer = http(port, "POST", path, form.body, form.type);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        EXPECT_EQ(json::parse(answer.body)["message"], c.message);
    }
    // A body that is not a multipart form is refused, but still recorded as the fourth request,
    // without a "form" member.
    EXPECT_EQ(http(port, "POST", path, "plain text", "text/plain").status, 400);

    auto lines = read_json_lines(requests);
    // One successful upload, two failing ones and the plain-text request make four.
    ASSERT_EQ(lines.size(), 4u) << read_text(requests);
    // The password is masked in the log; the unlocked answer shows that it arrived.
    EXPECT_EQ(lines[0]["form"],
              json::parse(fmt::format(
                  R"([{{"name":"fileInput","fileName":"locked.pdf","type":"application/pdf","size":{}}},)"
                  R"({{"name":"password","value":"***"}}])",
                  locked.size())));
    EXPECT_FALSE(lines[3].contains("form"));
}

TEST(DocumentServerDouble, AnswersScriptedRemovePasswordAnswersFirst) {
    TempDir temp;
    auto requests = temp.path() / "requests.jsonl";
    std::string locked = encrypted_pdf(temp.path());
    Child child({.args = {"-Xmx256m", "-Dserver.port=0", "-jar", k_jar.string()},
                 .env = {{"QPDF_DOUBLE_REQUESTS", requests.string()}}});
    int port = child.port();
    const std::string path = "/api/v1/security/remove-password";

    // The answers are queued in the order given. Commas and line feeds both separate them and
    // blanks around a word do not matter, so this body holds four answers.
    EXPECT_EQ(http(port, "POST", "/__double/remove-password", "empty,html\nencrypted, unavailable").status, 204);
    // The refused word must leave the queue as it was, which the four scripted answers below
    // confirm.
    EXPECT_EQ(http(port, "POST", "/__double/remove-password", "nonsense").status, 400);
    auto form = remove_password_form(locked, "open sesame");
    std::vector<HttpAnswer> answers;
    // One request more than there are queued answers, so the fifth shows what happens when the
    // queue is empty.
    for (int i = 0; i < 5; ++i)
        answers.push_back(http(port, "POST", path, form.body, form.type));

    EXPECT_EQ(answers[0].status, 200);
    EXPECT_EQ(answers[0].body, "");
    EXPECT_EQ(answers[1].status, 200);
    EXPECT_NE(answers[1].body.find("<html>"), std::string::npos);
    EXPECT_EQ(answers[2].status, 200);
    // The "encrypted" answer hands the upload back unchanged, a success status with a file that is
    // still locked.
    EXPECT_EQ(answers[2].body, locked);
    EXPECT_EQ(answers[3].status, 503);
    EXPECT_EQ(answers[4].status, 200);
    // With the queue used up the double does the real work again.
    EXPECT_FALSE(is_encrypted(answers[4].body));
    // The test's own scripting requests are not recorded.
    EXPECT_EQ(read_json_lines(requests).size(), 5u);
}

TEST(DocumentServerDouble, PdfInfoReadsPagesRotationBoxesTextAndEncryption) {
    TempDir temp;
    auto file = temp.path() / "three.pdf";
    // The pages differ in box, rotation and text, so a mix-up of pages or a default value would
    // show. The third box does not start at the origin, which reveals a conversion to width and
    // height.
    std::ofstream(file, std::ios::binary)
        << text_pdf({{"0 0 595.28 841.89", 0, "alpha"}, {"0 0 200 100", 90, "bravo"}, {"10 20 300 400", 270, "charlie"}});
    auto plain = pdf_info({file.string()});
    ASSERT_EQ(plain.code, 0) << plain.out;
    // The boxes are expected as stored: the page turned by 90 degrees keeps 200 by 100. Parsed
    // values are compared, so neither spacing nor the order of members matters.
    EXPECT_EQ(json::parse(plain.out), json::parse(R"({"encrypted":false,"pageCount":3,"pages":[
        {"rotation":0,"mediaBox":[0,0,595.28,841.89],"text":"alpha"},
        {"rotation":90,"mediaBox":[0,0,200,100],"text":"bravo"},
        {"rotation":270,"mediaBox":[10,20,300,400],"text":"charlie"}]})"));

    auto locked = temp.path() / "locked.pdf";
    // encrypted_pdf itself writes a locked.pdf into this directory; the stream then puts the same
    // bytes over it.
    std::ofstream(locked, std::ios::binary) << encrypted_pdf(temp.path());
    // A missing password is a regular result with exit code 0, but no page data can be given.
    auto without = pdf_info({locked.string()});
    EXPECT_EQ(without.code, 0);
    EXPECT_EQ(json::parse(without.out), json::parse(R"({"encrypted":true,"needsPassword":true})"));
    auto with = pdf_info({locked.string(), "open sesame"});
    ASSERT_EQ(with.code, 0) << with.out;
    auto opened = json::parse(with.out);
    // Describes the file, not the access: it stays true although the password opened the document.
    EXPECT_EQ(opened["encrypted"], true);
    EXPECT_EQ(opened["pageCount"], 1);

    auto junk = temp.path() / "junk.pdf";
    std::ofstream(junk) << "not a pdf";
    // An unreadable file ends with 1 and a call without a file name with 2, so callers can tell
    // bad input from bad usage.
    EXPECT_EQ(pdf_info({junk.string()}).code, 1);
    EXPECT_EQ(pdf_info({}).code, 2);
}

TEST(DocumentServerDouble, AnswersAnEmptyFooterInfo) {
    Child child({.args = {"-Xmx256m", "-Dserver.port=0", "-jar", k_jar.string()}});
    int port = child.port();
    auto answer = http(port, "GET", "/api/v1/ui-data/footer-info");
    EXPECT_EQ(answer.status, 200);
    // The body must be an empty JSON object; null or an empty array would not compare equal.
    EXPECT_EQ(json::parse(answer.body), json::object());
}
