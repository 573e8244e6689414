// The double's tool endpoints on the real JVM, with fixture PDFs made by
// pdf-lib (and qpdf) in the test, and every answer read back by Debian's
// qpdf and poppler tools rather than by the PDF library that wrote it.

#include "double_process.hpp"

#include <algorithm>
#include <array>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace doubles::test;
using testing::ElementsAre;
using testing::HasSubstr;

// The macros must be string literals supplied by the build, or the file does not compile. Every
// tool is named through one of these constants, so the tests don't depend on which programs the
// search path happens to offer first.
const std::string k_node = QPDF_TEST_NODE;
const std::string k_qpdf = QPDF_TEST_QPDF;
const std::string k_pdfinfo = QPDF_TEST_PDFINFO;
const std::string k_pdftotext = QPDF_TEST_PDFTOTEXT;
const std::string k_pdftoppm = QPDF_TEST_PDFTOPPM;
const std::string k_pdfimages = QPDF_TEST_PDFIMAGES;
const std::string k_unzip = QPDF_TEST_UNZIP;
const fs::path k_frontend = QPDF_TEST_FRONTEND_DIR;
const fs::path k_fixture_script = QPDF_TEST_FIXTURE_SCRIPT;

// What a finished program left behind. The exit code is optional, and an empty optional is unequal
// to 0, so a check such as `code != 0` also counts a program without an exit code as failed.
// Output is put back together line by line, which suits text but not binary data.
struct Run {
    std::optional<int> code;
    std::string out;
    std::string err;
};

// Runs a program (by its full path) with these arguments, never through a shell.
Run run(std::vector<std::string> argv) {
    // The program name is copied out before it is erased from the list, leaving just the
    // arguments. The list must hold at least the program, since front() of an empty vector is
    // undefined.
    std::string program = argv.front();
    argv.erase(argv.begin());
    Child child({.program = program, .args = argv});
    // One point in time shared by both streams, so reading stdout and stderr together gets 120
    // seconds, not 120 seconds for each.
    auto deadline = Clock::now() + 120s;
    Run result;
    for (const auto& line : child.out().rest(deadline))
        result.out += line + "\n";
    for (const auto& line : child.err().rest(deadline))
        result.err += line + "\n";
    // Asked for after both streams have been read, so the output is already collected when a
    // caller looks at the code.
    result.code = child.exit_code();
    return result;
}

// Writes the bytes as they are. Binary mode matters because a PDF finds its objects by byte
// offset, and the stream is closed on return, so a tool started next reads the whole file. An
// existing file of that name is replaced.
void write_file(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A multipart form built field by field, in order.
class Form {
  public:
    // Adds a part with a file name and a content type. The line break after the bytes belongs to
    // the delimiter that follows and not to the content, so the upload arrives with its exact
    // size. Returning the form itself allows calls to be chained.
    Form& file(const std::string& name, const std::string& file_name, const std::string& bytes,
               const std::string& type = "application/pdf") {
        body_ += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"; filename=\"{}\"\r\n"
                             "Content-Type: {}\r\n\r\n",
                             k_boundary, name, file_name, type);
        body_ += bytes + "\r\n";
        return *this;
    }
    // Adds a plain text part, without file name or content type. An empty value still produces a
    // part, which differs from leaving the field out; the request log test relies on that for an
    // empty ownerPassword.
    Form& field(const std::string& name, const std::string& value) {
        body_ += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n{}\r\n", k_boundary,
                             name, value);
        return *this;
    }
    // Appends the closing delimiter to a copy, so the form itself stays open: it can be posted
    // several times, or copied and given further fields after it was already sent.
    std::string body() const { return body_ + "--" + k_boundary + "--\r\n"; }
    static std::string type() { return std::string("multipart/form-data; boundary=") + k_boundary; }

  private:
    // The value as the header carries it; in the body each delimiter puts two more dashes in
    // front. It must not occur inside an uploaded file, because the parser would end the part
    // there.
    static constexpr const char* k_boundary = "----ToolTestBoundary7d1c0e";
    std::string body_;
};

// One page as pdfinfo reports it. A box holds two corners, left, bottom, right, top, in points and
// not a width and height: a crop of {10, 20, 110, 70} is 100 wide and 50 high. The boxes describe
// the page before its rotation is applied.
struct PageFacts {
    int rot = 0;
    std::array<double, 4> media{};
    std::array<double, 4> crop{};
};

// The vector counts from 0 while PDF pages count from 1, so page[1] is page 2. When the file was
// read, its length equals `pages`; when it was not, it is empty and `failure` holds what pdfinfo
// wrote to stderr.
struct PdfFacts {
    int pages = -1; // -1: pdfinfo could not read it
    std::vector<PageFacts> page;
    std::string encrypted;
    std::string failure;
};

// Reads four numbers separated by any amount of blanks, as pdfinfo pads its columns. A number that
// is missing or unreadable leaves 0 in its place and in those after it.
std::array<double, 4> box(const std::string& text) {
    std::istringstream in(text);
    std::array<double, 4> out{};
    in >> out[0] >> out[1] >> out[2] >> out[3];
    return out;
}

// What poppler's pdfinfo reads: page count, rotation and boxes per page, encryption.
PdfFacts facts(const fs::path& pdf, const std::string& password = {}) {
    // With a page range pdfinfo prints a numbered line per page and box; without one it describes
    // just the first page. The upper end is far beyond any fixture, and pdfinfo stops at the last
    // page.
    std::vector<std::string> argv{k_pdfinfo, "-f", "1", "-l", "100000", "-box"};
    if (!password.empty()) {
        argv.push_back("-upw");
        argv.push_back(password);
    }
    argv.push_back(pdf.string());
    auto result = run(argv);
    PdfFacts out;
    // The defaults stay in place here, so `pages` is -1. The encryption test uses that value as
    // the sign that a file did not open.
    if (result.code != 0) {
        out.failure = result.err;
        return out;
    }
    // Compiled once and kept between calls. The second pattern needs a page number and one of
    // three names after "Page", so lines about the page size or other boxes fall through all three
    // branches and are skipped.
    static const std::regex pages_line(R"(^Pages:\s+(\d+))");
    static const std::regex page_line(R"(^Page\s+(\d+)\s+(rot|MediaBox|CropBox):\s+(.*)$)");
    static const std::regex encrypted_line(R"(^Encrypted:\s+(.*)$)");
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, pages_line)) {
            out.pages = std::stoi(m[1]);
            out.page.resize(static_cast<size_t>(out.pages));
        } else if (std::regex_search(line, m, page_line)) {
            // Page 1 goes to index 0. The vector has its length only after the "Pages:" line was
            // seen, which pdfinfo prints before the lines per page; in any other order at() would
            // throw instead of writing out of bounds.
            auto& page = out.page.at(static_cast<size_t>(std::stoi(m[1]) - 1));
            if (m[2] == "rot")
                page.rot = std::stoi(m[3]);
            else if (m[2] == "MediaBox")
                page.media = box(m[3]);
            else
                page.crop = box(m[3]);
        } else if (std::regex_search(line, m, encrypted_line)) {
            out.encrypted = m[1];
        }
    }
    return out;
}

// Reads a single page by giving the same number as first and last; the final "-" sends the text to
// stdout. The exit code is not looked at, so a page that cannot be read comes back as an empty
// string.
std::string page_text(const fs::path& pdf, int page) {
    return run({k_pdftotext, "-f", std::to_string(page), "-l", std::to_string(page), pdf.string(), "-"}).out;
}

// The k of the "Page k" each page of a fixture reads (0 where none is found).
std::vector<int> page_labels(const fs::path& pdf) {
    static const std::regex label(R"(Page (\d+))");
    std::vector<int> labels;
    // For a file that cannot be opened this is -1, so the loop does not run and the result is an
    // empty list rather than a list of zeros.
    int pages = facts(pdf).pages;
    for (int page = 1; page <= pages; ++page) {
        std::smatch m;
        // Kept in a variable because the match object points into this string; with a temporary,
        // m[1] would refer to freed memory.
        std::string text = page_text(pdf, page);
        labels.push_back(std::regex_search(text, m, label) ? std::stoi(m[1]) : 0);
    }
    return labels;
}

// qpdf --check finds nothing wrong (exit 0: not even a warning).
void expect_valid(const fs::path& pdf, const std::string& password = {}) {
    std::vector<std::string> argv{k_qpdf, "--check"};
    if (!password.empty())
        argv.push_back("--password=" + password);
    argv.push_back(pdf.string());
    auto result = run(argv);
    // A non-fatal check, so the calling test goes on and can report more about the same answer. A
    // warning makes qpdf exit with 3, which fails here as an error would.
    EXPECT_EQ(result.code, 0) << pdf << "\n" << result.out << result.err;
}

// Asks qpdf for one section of its JSON description. The section still sits under its key, so
// callers index the result with the same name once more. Any exit code but 0 throws, a warning
// included, which ends the test instead of letting it compare half an answer.
json qpdf_json(const fs::path& pdf, const std::string& key, const std::string& password = {}) {
    std::vector<std::string> argv{k_qpdf, "--json", "--json-key=" + key};
    if (!password.empty())
        argv.push_back("--password=" + password);
    argv.push_back(pdf.string());
    auto result = run(argv);
    if (result.code != 0)
        throw std::runtime_error("qpdf --json failed: " + result.err);
    return json::parse(result.out);
}

// Whether the page rendered in grey has any dark pixel.
bool has_ink(const fs::path& pdf, int page, const fs::path& scratch) {
    // pdftoppm adds ".pgm" itself, and -singlefile keeps it from adding a page number too, so the
    // name to read back is known. At 20 dots per inch a 300 by 400 point page is only about 83 by
    // 111 pixels, which is quick to scan. A second call for the same page number overwrites the
    // image.
    auto root = scratch / fmt::format("ink-{}", page);
    auto result = run({k_pdftoppm, "-gray", "-r", "20", "-f", std::to_string(page), "-l",
                       std::to_string(page), "-singlefile", pdf.string(), root.string()});
    if (result.code != 0)
        throw std::runtime_error("pdftoppm failed: " + result.err);
    std::string image = read_text(root.string() + ".pgm");
    std::istringstream header(image);
    std::string magic;
    int width = 0, height = 0, max = 0;
    header >> magic >> width >> height >> max;
    // The header of a PGM image varies in length with its numbers, so the pixels are counted from
    // the end: one byte each, width times height of them.
    auto pixels = image.substr(image.size() - static_cast<size_t>(width * height));
    // The cast is needed where char is signed: a light pixel of 200 would otherwise read as -56
    // and count as dark.
    return std::ranges::any_of(pixels, [](char c) { return static_cast<unsigned char>(c) < 128; });
}

// Boxes as pdfinfo prints them, to two decimals.
MATCHER_P(BoxIs, expected, "") {
    // Rounding to two decimals moves a value by up to 0.005, so the tolerance is just above that.
    // A third of 200 is 66.6667 and is printed as 66.67, a difference of about 0.0033.
    for (size_t i = 0; i < 4; ++i)
        if (std::abs(arg[i] - expected[i]) > 0.006)
            return false;
    return true;
}

// One file of an unpacked ZIP: the name as the archive lists it, and where it was unpacked to.
struct Entry {
    std::string name;
    fs::path file;
};

// The value of a header of the answer (names compared without regard to case), or "".
std::string header(const HttpAnswer& answer, std::string name) {
    // The cast to unsigned char in the lambda matters, as std::tolower is undefined for negative
    // values, which a signed char can hold.
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::istringstream lines(answer.head);
    for (std::string line; std::getline(lines, line);) {
        // std::getline removes the line feed but not the carriage return before it. Left in place,
        // it would end up in the value and make every exact comparison fail.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Splits at the first colon, so a value may contain more of them. The status line has no
        // colon in the usual "HTTP/1.1 200 OK" and is passed over.
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        std::ranges::transform(key, key.begin(), [](unsigned char c) { return std::tolower(c); });
        if (key == name)
            return line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return "";
}

// --- the suite's double and fixtures ---------------------------------------

class ToolEndpoints : public testing::Test {
  protected:
    // Runs once for the whole suite, and the steps build on each other: the script writes the
    // fixtures, the damaged copies are derived from numbered.pdf, and the double starts last. A
    // failed assertion returns at once, so the double is not started on an incomplete set.
    static void SetUpTestSuite() {
        temp_ = std::make_unique<TempDir>();
        fs::create_directories(temp_->path() / "fixtures");
        auto made = run(
            {k_node, k_fixture_script.string(), k_frontend.string(), (temp_->path() / "fixtures").string()});
        ASSERT_EQ(made.code, 0) << made.err;
        // A copy behind a password, a cut-off copy and a file that is no PDF at all.
        auto encrypted = run({k_qpdf, "--encrypt", "open sesame", "owner", "256", "--",
                              fixture("numbered.pdf").string(), fixture("encrypted.pdf").string()});
        ASSERT_EQ(encrypted.code, 0) << encrypted.err;
        std::string numbered = read_text(fixture("numbered.pdf"));
        // The first half keeps the "%PDF-" start but loses the cross-reference table and trailer,
        // which sit at the end of a PDF. That is what makes it a truncated PDF, whereas
        // garbage.pdf has not even the start of one.
        write_file(fixture("truncated.pdf"), numbered.substr(0, numbered.size() / 2));
        write_file(fixture("garbage.pdf"), "these are not the bytes of a PDF\n");

        requests_ = temp_->path() / "requests.jsonl";
        // Port 0 lets the system choose a free port, so parallel runs don't collide; port() then
        // tells which one it became. The environment variable names the file the double writes its
        // request log to, which logged() reads back.
        double_ =
            std::make_unique<Child>(Launch{.args = {"-Xmx512m", "-Dserver.port=0", "-jar", k_jar.string()},
                                           .env = {{"QPDF_DOUBLE_REQUESTS", requests_.string()}}});
        port_ = double_->port();
    }

    // The double goes first, because its request log lies in the folder that is removed after it.
    static void TearDownTestSuite() {
        double_.reset();
        temp_.reset();
    }

    // The tests share one double, so what one of them changed through a control call has to be
    // undone before the next begins. The request log is a different matter: a test must expect
    // lines from earlier ones in it.
    void SetUp() override { ASSERT_EQ(control("reset", "{}").status, 204); }

    static fs::path fixture(const std::string& name) { return temp_->path() / "fixtures" / name; }
    static std::string fixture_bytes(const std::string& name) { return read_text(fixture(name)); }
    static int port() { return port_; }

    // Takes the body and the content type from the same class, so the boundary in the header
    // matches the one in the body.
    static HttpAnswer post(const std::string& path, const Form& form) {
        return http(port_, "POST", path, form.body(), Form::type());
    }

    static HttpAnswer control(const std::string& name, const std::string& json_body) {
        return http(port_, "POST", "/__double/" + name, json_body, "application/json");
    }

    // A form with one fixture as fileInput and these fields after it.
    static Form with(const std::string& name, std::vector<std::pair<std::string, std::string>> fields = {}) {
        Form form;
        form.file("fileInput", name, fixture_bytes(name));
        for (const auto& [key, value] : fields)
            form.field(key, value);
        return form;
    }

    // The answer's body, which must be a PDF that qpdf finds sound (opened
    // with the password when there is one), saved to a file of its own.
    static fs::path pdf(const HttpAnswer& answer, const std::string& password = {}) {
        // These are non-fatal checks, so a path is returned even after a failure. The message is
        // cut to 400 characters, since a wrong answer may still be a whole PDF.
        EXPECT_EQ(answer.status, 200) << answer.body.substr(0, 400);
        EXPECT_EQ(header(answer, "Content-Type"), "application/pdf");
        EXPECT_TRUE(answer.body.starts_with("%PDF-"));
        // The counter gives each answer its own name, so paths returned earlier stay valid while a
        // test holds several results side by side.
        auto file = temp_->path() / fmt::format("answer-{}.pdf", ++saved_);
        write_file(file, answer.body);
        expect_valid(file, password);
        return file;
    }

    // The answer's body, which must be a ZIP, unpacked: entries in archive order.
    static std::vector<Entry> zip(const HttpAnswer& answer) {
        EXPECT_EQ(answer.status, 200) << answer.body.substr(0, 400);
        EXPECT_EQ(header(answer, "Content-Type"), "application/zip");
        auto archive = temp_->path() / fmt::format("answer-{}.zip", ++saved_);
        // Uses the counter as the line above left it, so archive and folder share a number:
        // answer-7.zip is unpacked into answer-7.
        auto folder = temp_->path() / fmt::format("answer-{}", saved_);
        write_file(archive, answer.body);
        fs::create_directories(folder);
        // Lists one name per line in the order of the archive. The entries are built from this
        // list because walking the unpacked folder would give no dependable order, and tests
        // compare parts by position.
        auto listed = run({k_unzip, "-Z1", archive.string()});
        // With -o unzip overwrites without asking; a question would leave the test waiting for an
        // answer nobody gives.
        auto unpacked = run({k_unzip, "-q", "-o", archive.string(), "-d", folder.string()});
        EXPECT_EQ(unpacked.code, 0) << unpacked.err;
        std::vector<Entry> entries;
        std::istringstream names(listed.out);
        for (std::string name; std::getline(names, name);)
            entries.push_back({name, folder / name});
        // Each entry has to pass as a PDF on its own, so a ZIP that holds anything else fails
        // here, before the test looks at its pages.
        for (const auto& entry : entries)
            expect_valid(entry.file);
        return entries;
    }

    // A 400 with a plain-text body.
    static std::string refused(const HttpAnswer& answer) {
        // Suits the tool endpoints, which explain a refusal in plain text. The form endpoints
        // answer with JSON instead, so their tests check the status and the message themselves.
        EXPECT_EQ(answer.status, 400) << answer.body.substr(0, 400);
        EXPECT_EQ(header(answer, "Content-Type"), "text/plain;charset=UTF-8");
        return answer.body;
    }

    // Reads the whole log again on each call and keeps the lines for one path in the order they
    // were written. The log spans the suite, so callers look at the last entries and not at the
    // total.
    static std::vector<json> logged(const std::string& path) {
        std::vector<json> found;
        for (auto& line : read_json_lines(requests_))
            if (line["path"] == path)
                found.push_back(line);
        return found;
    }

    static fs::path scratch() { return temp_->path(); }
    static fs::path requests_file() { return requests_; }

  private:
    // Static because GoogleTest creates a new fixture object for each test; ordinary members would
    // not survive from one test to the next. They are filled by SetUpTestSuite and released by
    // TearDownTestSuite.
    static inline std::unique_ptr<TempDir> temp_;
    static inline std::unique_ptr<Child> double_;
    static inline fs::path requests_;
    static inline int port_ = 0;
    static inline int saved_ = 0;
};

const std::string k_rearrange = "/api/v1/general/rearrange-pages";

} // namespace

// --- page order, rotation, removal ------------------------------------------

TEST_F(ToolEndpoints, RearrangesPagesByEveryMode) {
    // An empty mode or page list means that the field is not sent at all, which is not the same as
    // sending it empty. The first case thus shows that a list of pages works without a mode.
    struct Case {
        std::string mode;
        std::string pages;
        std::vector<int> order;
    };
    // numbered.pdf has six pages reading "Page 1" to "Page 6".
    for (const Case& c : std::vector<Case>{
             {"", "3,1,2n,1", {3, 1, 2, 4, 6, 1}},
             {"CUSTOM", "4-,1", {4, 5, 6, 1}},
             {"REVERSE_ORDER", "", {6, 5, 4, 3, 2, 1}},
             {"DUPLEX_SORT", "", {1, 6, 2, 5, 3, 4}},
             {"BOOKLET_SORT", "", {6, 1, 2, 5, 4, 3}},
             {"SIDE_STITCH_BOOKLET_SORT", "", {4, 1, 2, 3, 5, 6}},
             {"ODD_EVEN_MERGE", "", {1, 4, 2, 5, 3, 6}},
             {"DUPLICATE", "2", {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}},
             {"REMOVE_FIRST", "", {2, 3, 4, 5, 6}},
             {"REMOVE_LAST", "", {1, 2, 3, 4, 5}},
             {"REMOVE_FIRST_AND_LAST", "", {2, 3, 4, 5}},
         }) {
        // In "3,1,2n,1" the item 2n stands for 2, 4, 6, and the order and the repeated 1 are kept:
        // 3, 1, 2, 4, 6, 1. DUPLEX_SORT takes pages from the front and the back in turn, 1, 6, 2,
        // 5, 3, 4, while ODD_EVEN_MERGE interleaves the two halves 1-3 and 4-6 into 1, 4, 2, 5, 3,
        // 6.
        SCOPED_TRACE(c.mode + " " + c.pages);
        std::vector<std::pair<std::string, std::string>> fields;
        if (!c.mode.empty())
            fields.emplace_back("customMode", c.mode);
        if (!c.pages.empty())
            fields.emplace_back("pageNumbers", c.pages);
        auto answer = pdf(post(k_rearrange, with("numbered.pdf", fields)));
        EXPECT_EQ(page_labels(answer), c.order);
    }

    // This mode yields two documents, so the answer is a ZIP and not a PDF. The assertion on the
    // size must stop the test, because the lines after it index both entries.
    auto halves = zip(post(k_rearrange, with("numbered.pdf", {{"customMode", "ODD_EVEN_SPLIT"}})));
    ASSERT_EQ(halves.size(), 2u);
    EXPECT_EQ(halves[0].name, "numbered_odd.pdf");
    EXPECT_EQ(page_labels(halves[0].file), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(page_labels(halves[1].file), (std::vector<int>{2, 4, 6}));

    // A page placed twice keeps its rotation on both copies.
    auto twice = facts(pdf(post(k_rearrange, with("numbered.pdf", {{"pageNumbers", "2,2"}}))));
    ASSERT_EQ(twice.pages, 2);
    EXPECT_EQ(twice.page[0].rot, 90);
    EXPECT_EQ(twice.page[1].rot, 90);
}

// Page selections are refused when they name no page or are malformed, and
// bounded by the document at the top.
TEST_F(ToolEndpoints, PageSelectionsAreBoundedOnBothSides) {
    // An empty order marks a selection that must be refused, and only then is the message
    // compared; otherwise the pages are.
    struct Case {
        std::string pages;
        std::vector<int> order; // empty: refused
        std::string message;
    };
    // In a formula n runs from 1 to the page count, here 6, and results beyond the last page are
    // dropped. So n*n*n*n leaves 1, as the next value is 16, and (n+1)/2 ends at 3, although n = 7
    // would give page 4. A number too large for 64 bits is dropped as well when another item names
    // a page, whereas "9" alone leaves nothing and is refused.
    for (const Case& c : std::vector<Case>{
             {"1-999999999", {1, 2, 3, 4, 5, 6}, ""},
             {"n*n*n*n", {1}, ""},
             {"2n-1", {1, 3, 5}, ""},
             {"(n+1)/2", {1, 2, 3}, ""},
             {"ALL", {1, 2, 3, 4, 5, 6}, ""},
             {"6,99999999999999999999", {6}, ""},
             {"0", {}, "Page numbers start at 1"},
             {"0-3", {}, "Page numbers start at 1"},
             {"1,,2", {}, "empty item"},
             {"2,", {}, "empty item"},
             {"5-3", {}, "runs backwards"},
             {"9", {}, "None of the pages"},
             {"abc", {}, "is not a page number"},
             {"1;rm -rf", {}, "is not a page number"},
             {"n/0", {}, "None of the pages"},
             {std::string(30, '(') + "n" + std::string(30, ')'), {}, "nests too deeply"},
             {"n" + std::string(300, '+') + "1", {}, "too long"},
         }) {
        // Cut short because the last case is 302 characters long and would swamp the failure
        // message.
        SCOPED_TRACE(c.pages.substr(0, 40));
        auto answer = post(k_rearrange, with("numbered.pdf", {{"pageNumbers", c.pages}}));
        if (c.order.empty())
            EXPECT_THAT(refused(answer), HasSubstr(c.message));
        else
            EXPECT_EQ(page_labels(pdf(answer)), c.order);
    }
}

TEST_F(ToolEndpoints, RotatesEveryPageByTheAngle) {
    // Page 2 of the fixture is already turned by 90 degrees.
    struct Case {
        std::string angle;
        int others;
        int second;
    };
    // The angle is added to the turn a page already has, and the sum is brought into 0 to 270. For
    // page 2, which starts at 90, an angle of -90 gives 0 and 270 gives 360, hence 0. For the
    // other pages -90 is reported as 270, and 720 leaves everything as it was.
    for (const Case& c :
         std::vector<Case>{{"90", 90, 180}, {"-90", 270, 0}, {"270", 270, 0}, {"0", 0, 90}, {"720", 0, 90}}) {
        SCOPED_TRACE(c.angle);
        auto answer = pdf(post("/api/v1/general/rotate-pdf", with("numbered.pdf", {{"angle", c.angle}})));
        auto read = facts(answer);
        ASSERT_EQ(read.pages, 6);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(read.page[static_cast<size_t>(i)].rot, i == 1 ? c.second : c.others)
                << "page " << i + 1;
        // Turning must leave the order and the text of the pages alone.
        EXPECT_EQ(page_labels(answer), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    }
    EXPECT_THAT(refused(post("/api/v1/general/rotate-pdf", with("numbered.pdf", {{"angle", "45"}}))),
                HasSubstr("multiple of 90"));
    EXPECT_THAT(refused(post("/api/v1/general/rotate-pdf", with("numbered.pdf"))), HasSubstr("'angle'"));
}

TEST_F(ToolEndpoints, RemovesPagesButNeverTheLastOne) {
    auto answer = pdf(post("/api/v1/general/remove-pages", with("numbered.pdf", {{"pageNumbers", "2,4-5"}})));
    EXPECT_EQ(page_labels(answer), (std::vector<int>{1, 3, 6}));
    EXPECT_EQ(
        page_labels(pdf(post("/api/v1/general/remove-pages", with("numbered.pdf", {{"pageNumbers", "2n"}})))),
        (std::vector<int>{1, 3, 5}));
    // Three ways to write the full range of the six pages. Removing them would leave a PDF without
    // pages, so the request is refused instead.
    for (const char* every : {"all", "1-6", "1-"})
        EXPECT_THAT(
            refused(post("/api/v1/general/remove-pages", with("numbered.pdf", {{"pageNumbers", every}}))),
            HasSubstr("every page"))
            << every;
    EXPECT_THAT(refused(post("/api/v1/general/remove-pages", with("numbered.pdf", {{"pageNumbers", "7"}}))),
                HasSubstr("None of the pages"));
    // ink.pdf has one page.
    for (const char* mode : {"REMOVE_FIRST", "REMOVE_LAST", "REMOVE_FIRST_AND_LAST"})
        EXPECT_THAT(refused(post(k_rearrange, with("ink.pdf", {{"customMode", mode}}))),
                    HasSubstr("every page"))
            << mode;
    // One page cannot fill both an odd and an even half.
    EXPECT_THAT(refused(post(k_rearrange, with("ink.pdf", {{"customMode", "ODD_EVEN_SPLIT"}}))),
                HasSubstr("two pages"));
}

TEST_F(ToolEndpoints, RemovesRenderedBlankPagesIntoAZip) {
    // blanks.pdf: 1 text, 2 empty, 3 one faint dot, 4 a black square, 5 empty.
    const std::string path = "/api/v1/misc/remove-blanks";
    // With these limits the page with the faint dot counts as blank along with the two empty ones,
    // so the text page and the black square remain, in that order.
    auto entries = zip(post(path, with("blanks.pdf", {{"threshold", "10"}, {"whitePercent", "99.9"}})));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "blanks_nonBlankPages.pdf");
    ASSERT_EQ(facts(entries[0].file).pages, 2);
    EXPECT_THAT(page_text(entries[0].file, 1), HasSubstr("Content"));
    EXPECT_TRUE(has_ink(entries[0].file, 2, scratch()));

    // At 50 % the square page (three quarters white) is blank too; the blank
    // pages come along when asked for.
    auto both = zip(post(path, with("blanks.pdf", {{"whitePercent", "50"}, {"includeBlankPages", "true"}})));
    // The kept pages come first and the blank ones second. Together they must account for all
    // five: only the text page is kept, and four pages are blank, the square among them.
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(facts(both[0].file).pages, 1);
    EXPECT_EQ(both[1].name, "blanks_blankPages.pdf");
    EXPECT_EQ(facts(both[1].file).pages, 4);

    // At 100 % only pages without a single grey pixel are blank: the dot stays.
    auto strict = zip(post(path, with("blanks.pdf", {{"threshold", "0"}, {"whitePercent", "100"}})));
    // Three pages are left now: the text, the dot and the square. Only the two empty pages count
    // as blank.
    ASSERT_EQ(strict.size(), 1u);
    EXPECT_EQ(facts(strict[0].file).pages, 3);

    // Builds a PDF from just the two empty pages, to see that a document with nothing left is
    // refused rather than answered with an empty archive.
    auto all_blank = run({k_qpdf, "--empty", "--pages", fixture("blanks.pdf").string(), "2,5", "--",
                          (scratch() / "all-blank.pdf").string()});
    ASSERT_EQ(all_blank.code, 0) << all_blank.err;
    Form only_blank;
    only_blank.file("fileInput", "all-blank.pdf", read_text(scratch() / "all-blank.pdf"));
    EXPECT_THAT(refused(post(path, only_blank)), HasSubstr("Every page is blank"));
    // The limits are exclusive on one side each: 100 percent and a threshold of 0 were accepted
    // above, while 0 percent and a threshold of 256 are not.
    EXPECT_THAT(refused(post(path, with("blanks.pdf", {{"whitePercent", "0"}}))), HasSubstr("whitePercent"));
    EXPECT_THAT(refused(post(path, with("blanks.pdf", {{"threshold", "256"}}))), HasSubstr("threshold"));
}

// --- merge ------------------------------------------------------------------

TEST_F(ToolEndpoints, MergesInOrderWithATableOfContentsAndWithoutSignatures) {
    const std::string path = "/api/v1/general/merge-pdfs";
    // The three files repeat one field name, and their order in the form is the order of the
    // merge. The ids are a JSON list that runs parallel to the files: the second id belongs to the
    // second file.
    auto form = [&](const std::string& remove_sign, const std::string& toc) {
        Form merge;
        merge.file("fileInput", "numbered.pdf", fixture_bytes("numbered.pdf"))
            .file("fileInput", "signed.pdf", fixture_bytes("signed.pdf"))
            .file("fileInput", "outline.pdf", fixture_bytes("outline.pdf"))
            .field("clientFileIds", R"(["id-1","id-2","id-3"])")
            .field("sortType", "orderProvided")
            .field("removeCertSign", remove_sign)
            .field("generateToc", toc);
        return merge;
    };

    auto merged = pdf(post(path, form("true", "true")));
    // The inputs have 6, 1 and 5 pages, 12 in all. Their first pages therefore land on 1, 7 and 8,
    // which are the targets expected in the table of contents below; its titles are the file names
    // without ".pdf".
    EXPECT_EQ(page_labels(merged), (std::vector<int>{1, 2, 3, 4, 5, 6, 1, 1, 2, 3, 4, 5}));
    auto outlines = qpdf_json(merged, "outlines")["outlines"];
    ASSERT_EQ(outlines.size(), 3u) << outlines.dump();
    std::vector<std::pair<std::string, int>> toc;
    for (const auto& item : outlines)
        toc.emplace_back(item["title"], item["destpageposfrom1"]);
    EXPECT_THAT(toc, ElementsAre(std::pair<std::string, int>{"numbered", 1},
                                 std::pair<std::string, int>{"signed", 7},
                                 std::pair<std::string, int>{"outline", 8}));
    // The signature field of signed.pdf was the one field among the inputs, as the second merge
    // shows, so an empty list means that it was removed.
    EXPECT_EQ(qpdf_json(merged, "acroform")["acroform"]["fields"].size(), 0u);

    // The same inputs with both options off: now the signature field has to survive the merge.
    auto kept = pdf(post(path, form("false", "false")));
    auto fields = qpdf_json(kept, "acroform")["acroform"]["fields"];
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0]["fieldtype"], "/Sig");
    // Without a generated table the inputs' own bookmarks come along.
    EXPECT_EQ(qpdf_json(kept, "outlines")["outlines"].size(), 3u);
}

TEST_F(ToolEndpoints, MergeNamesEveryUnreadableInputBy422) {
    Form form;
    form.file("fileInput", "numbered.pdf", fixture_bytes("numbered.pdf"))
        .file("fileInput", "garbage.pdf", fixture_bytes("garbage.pdf"))
        .file("fileInput", "truncated.pdf", fixture_bytes("truncated.pdf"))
        .file("fileInput", "encrypted.pdf", fixture_bytes("encrypted.pdf"))
        .field("clientFileIds", R"(["a-1","b-2","c-3","d-4"])");
    auto answer = post("/api/v1/general/merge-pdfs", form);
    ASSERT_EQ(answer.status, 422) << answer.body;
    auto body = json::parse(answer.body);
    // Ids are matched by position, so the sound first file's "a-1" is missing and the other three
    // are listed in upload order. The merge reports all bad inputs at once and does not stop at
    // the first.
    EXPECT_EQ(body["errorFileIds"], json({"b-2", "c-3", "d-4"}));
    EXPECT_THAT(body["message"].get<std::string>(), HasSubstr("encrypted.pdf is password-protected"));
}

// Every tool refuses a broken or locked upload with a 400 in plain text that
// names the file.
TEST_F(ToolEndpoints, BrokenOrLockedUploadsGetAPlainTextError) {
    struct Tool {
        std::string path;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    // Each tool gets the fields it needs to be otherwise acceptable, so the refusal can be put
    // down to the file and not to a missing option. The empty lists belong to tools that manage
    // without any.
    const std::vector<Tool> tools{
        {k_rearrange, {{"pageNumbers", "1"}}},
        {"/api/v1/general/rotate-pdf", {{"angle", "90"}}},
        {"/api/v1/general/remove-pages", {{"pageNumbers", "1"}}},
        {"/api/v1/misc/remove-blanks", {}},
        {"/api/v1/security/add-password", {{"password", "x"}}},
        {"/api/v1/misc/compress-pdf", {{"optimizeLevel", "5"}}},
        {"/api/v1/general/split-pages", {{"pageNumbers", "1"}}},
        {"/api/v1/general/split-pdf-by-sections", {{"horizontalDivisions", "1"}, {"verticalDivisions", "1"}}},
        {"/api/v1/general/split-by-size-or-count", {{"splitType", "1"}, {"splitValue", "1"}}},
        {"/api/v1/general/split-pdf-by-chapters", {{"bookmarkLevel", "1"}}},
        {"/api/v1/misc/auto-split-pdf", {}},
        {"/api/v1/general/split-for-poster-print", {}},
        {"/api/v1/general/crop", {{"x", "0"}, {"y", "0"}, {"width", "10"}, {"height", "10"}}},
        {"/api/v1/misc/add-page-numbers", {}},
        {"/api/v1/general/scale-pages", {{"scaleFactor", "1"}}},
    };
    for (const auto& tool : tools) {
        for (const auto& [name, message] : std::vector<std::pair<std::string, std::string>>{
                 {"garbage.pdf", "garbage.pdf is not a PDF"},
                 {"truncated.pdf", "truncated.pdf is truncated"},
                 {"encrypted.pdf", "encrypted.pdf is password-protected"}}) {
            SCOPED_TRACE(tool.path + " " + name);
            EXPECT_THAT(refused(post(tool.path, with(name, tool.fields))), HasSubstr(message));
        }
        SCOPED_TRACE(tool.path);
        // The angle is just there to make a well-formed form without a file. The two lines after
        // it leave multipart behind: another content type is a bad request, 400, and another
        // method is 405.
        EXPECT_THAT(refused(post(tool.path, Form().field("angle", "90"))), HasSubstr("'fileInput'"));
        EXPECT_EQ(http(port(), "POST", tool.path, "plain", "text/plain").status, 400);
        EXPECT_EQ(http(port(), "GET", tool.path).status, 405);
    }
}

// --- add-password -----------------------------------------------------------

TEST_F(ToolEndpoints, EncryptsSoThatOnlyThePasswordsOpenTheResult) {
    struct Case {
        std::string key_length;
        std::string method;
        int bits;
    };
    // For each key length qpdf must report the matching cipher, so a file that opens with the
    // password but is protected more weakly than asked for would still fail.
    for (const Case& c : std::vector<Case>{{"40", "RC4", 40}, {"128", "AESv2", 128}, {"256", "AESv3", 256}}) {
        SCOPED_TRACE(c.key_length);
        auto answer =
            pdf(post("/api/v1/security/add-password", with("numbered.pdf", {{"password", "user pass"},
                                                                            {"ownerPassword", "owner pass"},
                                                                            {"keyLength", c.key_length}})),
                "user pass");
        // Here -1 is the wanted outcome, as it means that pdfinfo could not open the file. The
        // check with the right password afterwards shows that the failure was due to the password
        // and not to a broken file.
        EXPECT_EQ(facts(answer).pages, -1) << "opened without a password";
        EXPECT_EQ(facts(answer, "wrong").pages, -1) << "opened with a wrong password";
        auto opened = facts(answer, "user pass");
        EXPECT_EQ(opened.pages, 6);
        EXPECT_THAT(opened.encrypted, HasSubstr("yes"));
        // The owner password has to open the file too, although it differs from the user password.
        expect_valid(answer, "owner pass");
        EXPECT_EQ(page_labels(answer).size(), 0u) << "poppler reads no page without the password";
        auto encrypt = qpdf_json(answer, "encrypt", "user pass")["encrypt"];
        EXPECT_EQ(encrypt["parameters"]["bits"], c.bits);
        EXPECT_EQ(encrypt["parameters"]["method"], c.method);
    }
    EXPECT_THAT(refused(post("/api/v1/security/add-password", with("numbered.pdf", {{"keyLength", "64"}}))),
                HasSubstr("40, 128 or 256"));
}

TEST_F(ToolEndpoints, EachRestrictionClearsItsOwnPermission) {
    // The form's restriction and the permission qpdf reports for it.
    const std::vector<std::pair<std::string, std::string>> flags{
        {"preventAssembly", "modifyassembly"},
        {"preventExtractContent", "extract"},
        {"preventExtractForAccessibility", "accessibility"},
        {"preventFillInForm", "modifyforms"},
        {"preventModify", "modifyother"},
        {"preventModifyAnnotations", "modifyannotations"},
        {"preventPrinting", "printlow"},
        {"preventPrintingFaithful", "printhigh"}};
    for (const auto& [flag, permission] : flags) {
        SCOPED_TRACE(flag);
        std::vector<std::pair<std::string, std::string>> fields{
            {"password", "pw"}, {"ownerPassword", "owner"}, {"keyLength", "256"}};
        // Sends all eight flags, with just the one under test set to true, so that each request
        // changes one thing.
        for (const auto& [other, ignored] : flags)
            fields.emplace_back(other, other == flag ? "true" : "false");
        auto answer = pdf(post("/api/v1/security/add-password", with("numbered.pdf", fields)), "pw");
        // All eight permissions are compared for each flag, not only the one expected to change; a
        // restriction that spills over to another is caught this way. The one allowed overlap is
        // that preventPrinting turns off printhigh together with printlow.
        auto capabilities = qpdf_json(answer, "encrypt", "pw")["encrypt"]["capabilities"];
        for (const auto& [ignored, name] : flags)
            // Printing in high resolution needs printing at all.
            EXPECT_EQ(capabilities[name],
                      name != permission && !(flag == "preventPrinting" && name == "printhigh"))
                << name << " " << capabilities.dump();
    }
}

// --- compress ---------------------------------------------------------------

TEST_F(ToolEndpoints, CompressesImagesByLevelAndNeverGrowsAFile) {
    const std::string path = "/api/v1/misc/compress-pdf";
    // The level tests compare sizes with the original: level 5 must get below a quarter of it, and
    // level 9 in grey below level 5.
    const auto photo_size = fixture_bytes("photo.pdf").size();
    auto level5 = post(
        path,
        with("photo.pdf",
             {{"optimizeLevel", "5"}, {"grayscale", "false"}, {"lineArt", "false"}, {"linearize", "false"}}));
    auto level9 = post(path, with("photo.pdf", {{"optimizeLevel", "9"}, {"grayscale", "true"}}));
    EXPECT_LT(level5.body.size(), photo_size / 4);
    EXPECT_LT(level9.body.size(), level5.body.size());
    // pdfimages -list: page num type width height color comp bpc enc ...
    auto image = [](const fs::path& file) {
        // The list starts with a line of headings and a line of dashes, so the third line
        // describes the first image. Of its columns the sixth is the colour space and the ninth
        // the encoding, giving for example "rgb jpeg".
        auto listed = run({k_pdfimages, "-list", file.string()}).out;
        std::istringstream rows(listed);
        std::string row;
        std::getline(rows, row);
        std::getline(rows, row);
        std::getline(rows, row);
        std::istringstream fields(row);
        std::string page, num, type, width, height, color, comp, bpc, enc;
        fields >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc;
        return color + " " + enc;
    };
    EXPECT_EQ(image(fixture("photo.pdf")), "rgb image");
    EXPECT_EQ(image(pdf(level5)), "rgb jpeg");
    EXPECT_EQ(image(pdf(level9)), "gray jpeg");

    // A target size raises the level until the file fits.
    auto targeted = post(path, with("photo.pdf", {{"expectedOutputSize", "100KB"}}));
    // The returned path is not needed; the call is made for its checks, as a small answer is worth
    // nothing if it is not a sound PDF.
    pdf(targeted);
    // A KB is counted as 1024 bytes, so the limit is 102400 bytes.
    EXPECT_LE(targeted.body.size(), 100u * 1024);

    // Text only: nothing to gain from images, and the answer is never larger.
    for (const char* level : {"1", "9"}) {
        // The comparison allows equal sizes, since a file that cannot be made smaller may come
        // back at its old size.
        auto text_only = post(path, with("numbered.pdf", {{"optimizeLevel", level}}));
        EXPECT_LE(text_only.body.size(), fixture_bytes("numbered.pdf").size()) << level;
        EXPECT_EQ(page_labels(pdf(text_only)), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    }

    auto linear = pdf(post(path, with("photo.pdf", {{"optimizeLevel", "3"}, {"linearize", "true"}})));
    auto check = run({k_qpdf, "--check-linearization", linear.string()});
    EXPECT_EQ(check.code, 0) << check.out << check.err;

    // Each refusal pins one rule: line art needs a program this double lacks, a target size must
    // be above 0 and carry a unit, and the level ends at 9.
    EXPECT_THAT(refused(post(path, with("photo.pdf", {{"lineArt", "true"}}))), HasSubstr("ImageMagick"));
    EXPECT_THAT(refused(post(path, with("photo.pdf", {{"expectedOutputSize", "0KB"}}))),
                HasSubstr("more than 0"));
    EXPECT_THAT(refused(post(path, with("photo.pdf", {{"expectedOutputSize", "25"}}))),
                HasSubstr("with a unit"));
    EXPECT_THAT(refused(post(path, with("photo.pdf", {{"optimizeLevel", "10"}}))), HasSubstr("from 1 to 9"));
}

// --- splits -----------------------------------------------------------------

std::vector<std::vector<int>> labels_of(const std::vector<Entry>& entries) {
    // One inner list per part, in archive order, so a comparison shows both how the pages were
    // divided and in which order the parts came.
    std::vector<std::vector<int>> out;
    for (const auto& entry : entries)
        out.push_back(page_labels(entry.file));
    return out;
}

std::vector<std::string> names_of(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries)
        out.push_back(entry.name);
    return out;
}

using Parts = std::vector<std::vector<int>>;

TEST_F(ToolEndpoints, SplitsByPagesSizeAndCountIntoZipsOfPdfs) {
    // The numbers name the pages to cut after: 2 and 5 give pages 1-2, 3-5 and 6. With "all" there
    // is a cut after each page, and the one after the last page must not add an empty part.
    auto at = zip(post("/api/v1/general/split-pages", with("numbered.pdf", {{"pageNumbers", "2,5"}})));
    EXPECT_EQ(names_of(at), (std::vector<std::string>{"numbered_1.pdf", "numbered_2.pdf", "numbered_3.pdf"}));
    EXPECT_EQ(labels_of(at), (Parts{{1, 2}, {3, 4, 5}, {6}}));
    EXPECT_EQ(
        labels_of(zip(post("/api/v1/general/split-pages", with("numbered.pdf", {{"pageNumbers", "all"}})))),
        (Parts{{1}, {2}, {3}, {4}, {5}, {6}}));
    // The turned page keeps its turn in its part.
    EXPECT_EQ(facts(at[0].file).page.at(1).rot, 90);

    const std::string by = "/api/v1/general/split-by-size-or-count";
    // Type 1 takes the value as pages per part. Six pages with 4 per part leave a short last part
    // of 2.
    EXPECT_EQ(labels_of(zip(post(by, with("numbered.pdf", {{"splitType", "1"}, {"splitValue", "4"}})))),
              (Parts{{1, 2, 3, 4}, {5, 6}}));
    // Type 2 takes the value as the number of parts. Six pages in 4 parts are one each with two
    // left over, and these go to the first parts: 2, 2, 1, 1. More parts than pages, as with 50
    // below, ends at one page per part.
    EXPECT_EQ(labels_of(zip(post(by, with("numbered.pdf", {{"splitType", "2"}, {"splitValue", "4"}})))),
              (Parts{{1, 2}, {3, 4}, {5}, {6}}));
    EXPECT_EQ(
        labels_of(zip(post(by, with("numbered.pdf", {{"splitType", "2"}, {"splitValue", "50"}})))).size(),
        6u);

    // Type 0 takes the value as the largest size of a part. The next check makes sure that the
    // limit really divided the file, as the size test would otherwise say little.
    auto sized = zip(post(by, with("numbered.pdf", {{"splitType", "0"}, {"splitValue", "3KB"}})));
    EXPECT_GT(sized.size(), 1u);
    // The labels of all parts strung together must read 1 to 6 again, which shows that no page was
    // lost, doubled or moved at a cut.
    std::vector<int> all;
    for (const auto& entry : sized) {
        EXPECT_LE(fs::file_size(entry.file), 3u * 1024) << entry.name;
        for (int label : page_labels(entry.file))
            all.push_back(label);
    }
    EXPECT_EQ(all, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // A page larger than the limit makes a part of its own.
    EXPECT_EQ(zip(post(by, with("photo.pdf", {{"splitType", "0"}, {"splitValue", "1KB"}}))).size(), 1u);

    EXPECT_THAT(refused(post(by, with("numbered.pdf", {{"splitType", "0"}, {"splitValue", "0KB"}}))),
                HasSubstr("more than 0"));
    EXPECT_THAT(refused(post(by, with("numbered.pdf", {{"splitType", "1"}, {"splitValue", "0"}}))),
                HasSubstr("from 1"));
    EXPECT_THAT(refused(post(by, with("numbered.pdf", {{"splitType", "3"}, {"splitValue", "1"}}))),
                HasSubstr("splitType"));
    EXPECT_THAT(refused(post("/api/v1/general/split-pages", with("numbered.pdf", {{"pageNumbers", "0"}}))),
                HasSubstr("start at 1"));
}

TEST_F(ToolEndpoints, SplitsByChaptersAndDividerSheets) {
    const std::string chapters = "/api/v1/general/split-pdf-by-chapters";
    // outline.pdf: Intro p1, Chapter A p2 (Section A.1 p3), Chapter B p4, five pages.
    auto top = zip(post(
        chapters, with("outline.pdf",
                       {{"bookmarkLevel", "1"}, {"includeMetadata", "true"}, {"allowDuplicates", "false"}})));
    EXPECT_EQ(names_of(top),
              (std::vector<std::string>{"01 Intro.pdf", "02 Chapter A.pdf", "03 Chapter B.pdf"}));
    // A chapter reaches up to the page before the next bookmark of the chosen level. At level 1
    // Section A.1 on page 3 stays inside Chapter A; at level 2 it starts a part of its own, and
    // Chapter A shrinks to page 2.
    EXPECT_EQ(labels_of(top), (Parts{{1}, {2, 3}, {4, 5}}));
    auto deeper = zip(post(chapters, with("outline.pdf", {{"bookmarkLevel", "2"}})));
    EXPECT_EQ(labels_of(deeper), (Parts{{1}, {2}, {3}, {4, 5}}));
    EXPECT_THAT(refused(post(chapters, with("numbered.pdf", {{"bookmarkLevel", "1"}}))),
                HasSubstr("no bookmarks"));

    // The divider sheet the double serves, put between the documents.
    auto sheet = http(port(), "GET", "/files/auto-splitter-divider.pdf");
    ASSERT_EQ(sheet.status, 200);
    EXPECT_THAT(header(sheet, "Content-Disposition"),
                HasSubstr("\"Auto Splitter Divider (with instructions).pdf\""));
    auto divider = scratch() / "divider.pdf";
    write_file(divider, sheet.body);
    auto scanned = scratch() / "scanned.pdf";
    auto numbered = fixture("numbered.pdf").string();
    // Puts together eight pages: 1, 2, sheet, 3, sheet, 4, 5, 6. The sheet is the one the double
    // itself serves, so the test covers both making it and recognising it.
    auto made = run({k_qpdf, "--empty", "--pages", numbered, "1-2", divider.string(), "1", numbered, "3",
                     divider.string(), "1", numbered, "4-6", "--", scanned.string()});
    ASSERT_EQ(made.code, 0) << made.err;
    Form form;
    form.file("fileInput", "scanned.pdf", read_text(scanned));
    // Form(form) copies the form before the field is added. Without the copy the second request
    // would carry duplexMode twice. In the duplex case pages 3 and 4 follow a sheet and are
    // dropped, which leaves the middle document empty, and no part is made for it.
    EXPECT_EQ(labels_of(zip(post("/api/v1/misc/auto-split-pdf", Form(form).field("duplexMode", "false")))),
              (Parts{{1, 2}, {3}, {4, 5, 6}}));
    // Duplex: the page after each sheet is its back and goes too.
    EXPECT_EQ(labels_of(zip(post("/api/v1/misc/auto-split-pdf", Form(form).field("duplexMode", "true")))),
              (Parts{{1, 2}, {5, 6}}));
    Form only_sheet;
    only_sheet.file("fileInput", "divider.pdf", sheet.body);
    EXPECT_THAT(refused(post("/api/v1/misc/auto-split-pdf", only_sheet)),
                HasSubstr("Every page is a divider"));
}

TEST_F(ToolEndpoints, SplitsPagesIntoSectionsAndPosterTiles) {
    const std::string sections = "/api/v1/general/split-pdf-by-sections";
    // Two rows by three columns on pages 1 and 2 only, all in one PDF.
    auto merged = zip(post(sections, with("numbered.pdf", {{"horizontalDivisions", "1"},
                                                           {"verticalDivisions", "2"},
                                                           {"merge", "true"},
                                                           {"splitMode", "CUSTOM"},
                                                           {"pageNumbers", "1-2"}})));
    // One horizontal and two vertical cuts make 2 times 3 = 6 cells. Pages 1 and 2 are cut and
    // pages 3 to 6 stay whole, so the single PDF has 6 + 6 + 4 = 16 pages.
    ASSERT_EQ(merged.size(), 1u);
    auto read = facts(merged[0].file);
    ASSERT_EQ(read.pages, 6 + 6 + 4);
    using Box = std::array<double, 4>;
    // Page 1 (200 x 300): cells in reading order from the top left.
    EXPECT_THAT(read.page[0].crop, BoxIs(Box{0, 150, 200.0 / 3, 300}));
    // The sixth cell is the bottom right one. Its left edge is at two thirds of 200, which pdfinfo
    // prints rounded, hence the tolerant matcher; the cells of page 2 fall on whole numbers and
    // are compared exactly.
    EXPECT_THAT(read.page[5].crop, BoxIs(Box{400.0 / 3, 0, 200, 150}));
    EXPECT_EQ(read.page[0].media, read.page[0].crop);
    // Page 2 is shown turned (300 x 200): its top left cell is its own lower left corner.
    EXPECT_EQ(read.page[6].crop, (Box{0, 0, 100, 100}));
    // One cell further right as shown is one cell further up in the page's own coordinates,
    // because the page is turned by 90 degrees. The cells keep that turn and the boxes stay
    // unrotated.
    EXPECT_EQ(read.page[7].crop, (Box{0, 100, 100, 200}));
    EXPECT_EQ(read.page[6].rot, 90);
    // Index 12 is the first page after the twelve cells: page 3, which was not selected and keeps
    // its full size.
    EXPECT_EQ(read.page[12].crop, (Box{0, 0, 200, 300}));

    auto separate =
        zip(post(sections, with("numbered.pdf", {{"horizontalDivisions", "0"},
                                                 {"verticalDivisions", "1"},
                                                 {"splitMode", "SPLIT_ALL_EXCEPT_FIRST_AND_LAST"}})));
    ASSERT_EQ(separate.size(), 6u);
    // Without merging there is one PDF per source page. A single vertical cut halves the four
    // middle pages, and the first and the last stay whole.
    std::vector<int> counts;
    for (const auto& entry : separate)
        counts.push_back(facts(entry.file).pages);
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 2, 2, 2, 1}));
    EXPECT_THAT(refused(post(sections, with("numbered.pdf",
                                            {{"horizontalDivisions", "300"}, {"verticalDivisions", "300"}}))),
                HasSubstr("at most"));

    // ink.pdf is 300 x 400 with one black box at (50, 60)-(150, 100): of 2 columns
    // by 3 rows it lies in the bottom left tile, the fifth in reading order.
    const std::string poster = "/api/v1/general/split-for-poster-print";
    // A tile is 150 points wide and 133.3 high. The box spans 50 to 150 across and 60 to 100 up,
    // so it lies entirely in the left column of the lowest row: two rows of two come before it,
    // which makes it tile 5.
    auto tiles = zip(post(
        poster,
        with("ink.pdf", {{"pageSize", "A4"}, {"xFactor", "2"}, {"yFactor", "3"}, {"rightToLeft", "false"}})));
    ASSERT_EQ(tiles.size(), 1u);
    auto tiled = facts(tiles[0].file);
    ASSERT_EQ(tiled.pages, 6);
    for (int page = 1; page <= 6; ++page) {
        EXPECT_NEAR(tiled.page[static_cast<size_t>(page - 1)].media[2], 841.89, 0.01)
            << "A4 across, for a wide tile";
        // Checks all six tiles and expects ink on the fifth alone, so a tile that shows a
        // neighbour's content fails as well.
        EXPECT_EQ(has_ink(tiles[0].file, page, scratch()), page == 5) << "tile " << page;
    }
    // From right to left the two tiles of a row change places, so the box moves from tile 5 to
    // tile 6.
    auto mirrored =
        zip(post(poster, with("ink.pdf", {{"xFactor", "2"}, {"yFactor", "3"}, {"rightToLeft", "true"}})));
    EXPECT_TRUE(has_ink(mirrored[0].file, 6, scratch()));
    for (const char* factor : {"0", "11"})
        EXPECT_THAT(refused(post(poster, with("ink.pdf", {{"xFactor", factor}}))), HasSubstr("'xFactor'"))
            << factor;
    EXPECT_THAT(refused(post(poster, with("ink.pdf", {{"pageSize", "A9"}}))), HasSubstr("pageSize"));
}

// --- crop, page numbers, scale ----------------------------------------------

TEST_F(ToolEndpoints, CropsEveryPageToTheAreaAsShown) {
    const std::string path = "/api/v1/general/crop";
    using Box = std::array<double, 4>;
    struct Case {
        std::string x, y, width, height;
        Box first;  // page 1, 200 x 300
        Box second; // page 2, shown turned as 300 x 200
    };
    // The area is given on the page as shown, measured from its lower left corner. On page 1 it is
    // simply 10 to 110 by 20 to 70. On page 2 the shown x is the page's own y, and its own x is
    // 200 minus the shown y: 200 - 70 = 130 to 200 - 20 = 180, by 10 to 110.
    for (const Case& c : std::vector<Case>{
             {"10", "20", "100", "50", {10, 20, 110, 70}, {130, 10, 180, 110}},
             // Clamped to each page.
             {"150", "100", "500", "500", {150, 100, 200, 300}, {0, 150, 100, 300}},
         }) {
        SCOPED_TRACE(c.x + "," + c.y);
        auto answer = pdf(post(path, with("numbered.pdf", {{"x", c.x},
                                                           {"y", c.y},
                                                           {"width", c.width},
                                                           {"height", c.height},
                                                           {"autoCrop", "false"},
                                                           {"removeDataOutsideCrop", "false"}})));
        auto read = facts(answer);
        ASSERT_EQ(read.pages, 6);
        EXPECT_EQ(read.page[0].crop, c.first);
        EXPECT_EQ(read.page[1].crop, c.second);
        // Cropping alone sets the visible area; the media box keeps the full page unless removal
        // of the outside is asked for.
        EXPECT_EQ(read.page[0].media, (Box{0, 0, 200, 300}));
    }
    auto trimmed = facts(pdf(post(path, with("numbered.pdf", {{"x", "10"},
                                                              {"y", "20"},
                                                              {"width", "100"},
                                                              {"height", "50"},
                                                              {"removeDataOutsideCrop", "true"}}))));
    EXPECT_EQ(trimmed.page[0].media, (Box{10, 20, 110, 70}));

    // Auto-crop finds the ink: a box at (50, 60)-(150, 100), give or take a pixel of 0.75 pt.
    auto automatic = facts(pdf(post(path, with("ink.pdf", {{"autoCrop", "true"}}))));
    ASSERT_EQ(automatic.pages, 1);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(automatic.page[0].crop[i], (Box{50, 60, 150, 100})[i], 2.0) << i;

    for (const auto& [width, height] :
         std::vector<std::pair<std::string, std::string>>{{"0", "50"}, {"100", "0"}})
        EXPECT_THAT(refused(post(path, with("numbered.pdf",
                                            {{"x", "0"}, {"y", "0"}, {"width", width}, {"height", height}}))),
                    HasSubstr("width and a height above 0"));
    // An area that lies partly outside is clamped, as in the second case above, but one that
    // misses the page altogether leaves nothing to show. The message names the first page on which
    // that happens.
    EXPECT_THAT(refused(post(path, with("numbered.pdf",
                                        {{"x", "1000"}, {"y", "0"}, {"width", "10"}, {"height", "10"}}))),
                HasSubstr("outside page 1"));
}

TEST_F(ToolEndpoints, AddsPageNumbersUprightWhereAsked) {
    const std::string path = "/api/v1/misc/add-page-numbers";
    auto answer = pdf(post(path, with("numbered.pdf", {{"customMargin", "medium"},
                                                       {"position", "8"},
                                                       {"fontSize", "12"},
                                                       {"fontType", "Helvetica"},
                                                       {"startingNumber", "5"},
                                                       {"pagesToNumber", "2-3"},
                                                       {"customText", "No. {n} of {total}"},
                                                       {"zeroPad", "3"}})));
    // The starting number belongs to the first page that gets a number, not to page 1: page 2
    // reads 005 and page 3 reads 006. Padding to three digits applies to {n} but not to {total},
    // which is the page count of the whole document.
    EXPECT_THAT(page_text(answer, 1), testing::Not(HasSubstr("No.")));
    EXPECT_THAT(page_text(answer, 2), HasSubstr("No. 005 of 6"));
    EXPECT_THAT(page_text(answer, 3), HasSubstr("No. 006 of 6"));
    EXPECT_THAT(page_text(answer, 4), testing::Not(HasSubstr("No.")));

    // Where the number sits, in the page as shown (poppler's box, y down).
    auto where = [&](const fs::path& file, int page, const std::string& word) {
        // With -bbox pdftotext writes one element per word together with its corners. The pattern
        // takes the first word on the page that matches in full, and since the word goes into a
        // regular expression as it is, it should hold no special characters.
        auto out = run({k_pdftotext, "-f", std::to_string(page), "-l", std::to_string(page), "-bbox",
                        file.string(), "-"})
                       .out;
        std::smatch m;
        std::regex found("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">" +
                         word + "<");
        if (!std::regex_search(out, m, found))
            throw std::runtime_error(word + " not found on page " + std::to_string(page) + ":\n" + out);
        return std::array<double, 4>{std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
    };
    // Page 2 is shown turned, 300 wide and 200 high: the number is at the bottom, centred and upright.
    auto second = where(answer, 2, "of");
    // The top edge lies below 150 of a height of 200, so the number is in the bottom quarter of
    // the page as it is shown.
    EXPECT_GT(second[1], 150);
    EXPECT_LT(second[3] - second[1], 15) << "one line high, not turned";
    auto plain = pdf(post(path, with("numbered.pdf", {{"position", "3"}})));
    auto corner = where(plain, 1, "1");
    EXPECT_GT(corner[0], 150) << "top right of a 200-wide page";
    EXPECT_LT(corner[3], 40);
    EXPECT_THAT(page_text(plain, 6), HasSubstr("6"));

    EXPECT_THAT(refused(post(path, with("numbered.pdf", {{"fontSize", "0"}}))), HasSubstr("fontSize"));
    EXPECT_THAT(refused(post(path, with("numbered.pdf", {{"fontType", "Comic"}}))), HasSubstr("fontType"));
    EXPECT_THAT(refused(post(path, with("numbered.pdf", {{"position", "10"}}))), HasSubstr("'position'"));
}

TEST_F(ToolEndpoints, ScalesPagesOntoTheChosenSize) {
    const std::string path = "/api/v1/general/scale-pages";
    auto a4 = pdf(post(path, with("numbered.pdf", {{"scaleFactor", "1"}, {"pageSize", "A4"}})));
    auto read = facts(a4);
    ASSERT_EQ(read.pages, 6);
    // All pages come out upright at A4 size, the turned page 2 included: its rotation is worked
    // into the content, so the flag reads 0 throughout.
    for (const auto& page : read.page) {
        EXPECT_NEAR(page.media[2], 595.28, 0.01);
        EXPECT_NEAR(page.media[3], 841.89, 0.01);
        EXPECT_EQ(page.rot, 0);
    }
    EXPECT_EQ(page_labels(a4), (std::vector<int>{1, 2, 3, 4, 5, 6}));

    // With KEEP the factor shrinks the content and not the sheet, so page 1 still measures 200 by
    // 300 at a scale of 0.5.
    auto kept = facts(pdf(post(path, with("numbered.pdf", {{"scaleFactor", "0.5"}, {"pageSize", "KEEP"}}))));
    EXPECT_EQ(kept.page[0].media, (std::array<double, 4>{0, 0, 200, 300}));
    EXPECT_EQ(kept.page[1].media, (std::array<double, 4>{0, 0, 300, 200})) << "the turned page as shown";

    EXPECT_THAT(refused(post(path, with("numbered.pdf", {{"scaleFactor", "0"}}))), HasSubstr("above 0"));
    EXPECT_THAT(refused(post(path, with("numbered.pdf", {{"pageSize", "B5"}}))), HasSubstr("pageSize"));
}

// --- availability, control calls, the request log ---------------------------

TEST_F(ToolEndpoints, ReportsAvailabilityAsTheTestSetsIt) {
    auto table = [&] {
        return http(port(), "GET", "/api/v1/config/endpoints-availability");
    };
    // The answer to this question is the bare text "true" or "false", so it is compared as a
    // string and not parsed.
    auto enabled = [&](const std::string& name) {
        return http(port(), "GET", "/api/v1/config/endpoint-enabled?endpoint=" + name).body;
    };
    auto served = json::parse(table().body);
    for (const char* name :
         {"merge-pdfs", "rearrange-pages", "rotate-pdf", "remove-pages", "remove-blanks", "add-password",
          "compress-pdf", "split-pages", "split-pdf-by-sections", "split-by-size-or-count",
          "split-pdf-by-chapters", "auto-split-pdf", "split-for-poster-print", "crop", "add-page-numbers",
          "scale-pages", "remove-password"}) {
        EXPECT_EQ(served[name], json({{"enabled", true}})) << name;
        EXPECT_EQ(enabled(name), "true") << name;
    }
    EXPECT_EQ(enabled("ocr-pdf"), "false") << "a tool this double cannot run";
    EXPECT_EQ(http(port(), "GET", "/api/v1/config/endpoint-enabled").status, 400);
    EXPECT_EQ(http(port(), "GET", "/api/v1/config/group-enabled?group=ImageMagick").body, "false");

    // Overrides two tools by name, one of them switched off with a reason. The table must show
    // both exactly as they were set, without a reason where none was given.
    ASSERT_EQ(control("endpoints", R"({"endpoints":{"merge-pdfs":{"enabled":false,"reason":"DEPENDENCY"},)"
                                   R"("ocr-pdf":{"enabled":false}}})")
                  .status,
              204);
    auto changed = json::parse(table().body);
    EXPECT_EQ(changed["merge-pdfs"], json({{"enabled", false}, {"reason", "DEPENDENCY"}}));
    EXPECT_EQ(changed["ocr-pdf"], json({{"enabled", false}}));
    EXPECT_EQ(enabled("merge-pdfs"), "false");

    // This switch affects the table alone: the question about a single tool is still answered
    // afterwards.
    ASSERT_EQ(control("endpoints", R"({"unauthorized":true})").status, 204);
    EXPECT_EQ(table().status, 401);
    EXPECT_EQ(enabled("rotate-pdf"), "true");

    // An empty body is as good as the "{}" that SetUp sends. The checks below show that it takes
    // back both the 401 and the tool that was switched off.
    ASSERT_EQ(control("reset", "").status, 204);
    EXPECT_EQ(table().status, 200);
    EXPECT_EQ(enabled("merge-pdfs"), "true");

    for (const char* bad : {R"({"unauthorized":"yes"})", R"({"endpoints":{"x":{}}})", "[1", "1"})
        EXPECT_EQ(control("endpoints", bad).status, 400) << bad;
}

TEST_F(ToolEndpoints, AnswersScriptedAnswersPerPathBeforeRealOnes) {
    const std::string rotate = "/api/v1/general/rotate-pdf";
    // Scripted answers for a path are queued and used up in order. This one serves two requests
    // and the next two serve one each, so the fifth request of the test is the first to get the
    // real answer.
    ASSERT_EQ(control("script", R"({"path":"/api/v1/general/rotate-pdf","times":2,"answer":{"status":502,)"
                                R"("body":"<html><body>Bad gateway</body></html>","type":"text/html"}})")
                  .status,
              204);
    ASSERT_EQ(
        control("script",
                R"({"path":"/api/v1/general/rotate-pdf","answer":{"status":200,"body":"%PDF-no",)"
                R"("type":"application/pdf","contentDisposition":"attachment; filename=\"given.pdf\""}})")
            .status,
        204);
    // No status and no body are given, so the double works out its real answer and changes only
    // the delay and the file name.
    ASSERT_EQ(control("script",
                      R"({"path":"/api/v1/general/rotate-pdf","answer":{"delayMs":300,)"
                      R"("contentDisposition":"attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf"}})")
                  .status,
              204);
    auto form = with("numbered.pdf", {{"angle", "90"}});
    for (int i = 0; i < 2; ++i) {
        auto html = post(rotate, form);
        EXPECT_EQ(html.status, 502);
        EXPECT_EQ(header(html, "Content-Type"), "text/html");
        EXPECT_EQ(html.body, "<html><body>Bad gateway</body></html>");
    }
    // The body is compared as plain text and not passed to pdf(), because the scripted bytes are
    // deliberately no valid PDF.
    auto given = post(rotate, form);
    EXPECT_EQ(given.body, "%PDF-no");
    EXPECT_EQ(header(given, "Content-Disposition"), "attachment; filename=\"given.pdf\"");
    auto started = Clock::now();
    auto delayed = post(rotate, form);
    // Only the lower bound is checked; an upper one would make the test depend on how busy the
    // machine is.
    EXPECT_GE(Clock::now() - started, 300ms);
    EXPECT_EQ(header(delayed, "Content-Disposition"), "attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf");
    EXPECT_EQ(facts(pdf(delayed)).page[0].rot, 90) << "the real answer, delayed";
    EXPECT_EQ(header(post(rotate, form), "Content-Disposition"),
              "attachment; filename=\"numbered_rotated.pdf\"; filename*=UTF-8''numbered_rotated.pdf");

    // Any path can be scripted, the double's others included.
    ASSERT_EQ(
        control("script", R"({"path":"/api/v1/config/app-config","answer":{"status":503,"body":"busy"}})")
            .status,
        204);
    EXPECT_EQ(http(port(), "GET", "/api/v1/config/app-config").status, 503);
    // The same request again: the script was good for one answer, so the real one is back.
    EXPECT_EQ(http(port(), "GET", "/api/v1/config/app-config").status, 200);

    for (const char* bad :
         {R"({"answer":{}})", R"({"path":"x"})", R"({"path":"/a","times":0})",
          R"({"path":"/a","answer":{"status":99}})", R"({"path":"/a","answer":{"type":"a\nb"}})"})
        EXPECT_EQ(control("script", bad).status, 400) << bad;
    EXPECT_EQ(http(port(), "GET", "/__double/script").status, 405);
}

TEST_F(ToolEndpoints, LogsEveryPartInOrderWithPasswordsMasked) {
    Form form;
    // Mixes files and text, a filled and an empty password, to pin down how each kind of part is
    // logged.
    form.file("fileInput", "numbered.pdf", fixture_bytes("numbered.pdf"))
        .field("password", "user secret")
        .field("ownerPassword", "")
        .field("keyLength", "128")
        .file("extra", "note.txt", "hello", "text/plain");
    pdf(post("/api/v1/security/add-password", form), "user secret");
    Form owner_only;
    owner_only.file("fileInput", "numbered.pdf", fixture_bytes("numbered.pdf"))
        .field("ownerPassword", "owner secret");
    // Opened without a password on purpose: with an owner password alone, anyone can still read
    // the document.
    pdf(post("/api/v1/security/add-password", owner_only));

    auto all = logged("/api/v1/security/add-password");
    ASSERT_GE(all.size(), 2u);
    std::vector<json> lines(all.end() - 2, all.end()); // this test's two
    // A file is logged by name, type and size without its bytes, a text field by its value. The
    // filled password becomes "***", but the empty one stays "", so a test can still tell whether
    // one was given.
    EXPECT_EQ(lines[0]["form"],
              json::parse(fmt::format(
                  R"([{{"name":"fileInput","fileName":"numbered.pdf","type":"application/pdf","size":{}}},)"
                  R"({{"name":"password","value":"***"}},{{"name":"ownerPassword","value":""}},)"
                  R"({{"name":"keyLength","value":"128"}},)"
                  R"({{"name":"extra","fileName":"note.txt","type":"text/plain","size":5}}])",
                  fixture_bytes("numbered.pdf").size())));
    EXPECT_EQ(lines[1]["form"][1], json({{"name", "ownerPassword"}, {"value", "***"}}));
    EXPECT_EQ(lines[0]["bodySize"], form.body().size());
    // Searches the log of the whole suite, not just the two lines above. Any test that sends the
    // word "secret" in a field that is not masked would therefore break this check.
    auto log = read_text(requests_file());
    EXPECT_THAT(log, testing::Not(HasSubstr("secret")));
}

// --- the interactive form -----------------------------------------------------

namespace {
const std::string k_fields = "/api/v1/form/fields-with-coordinates";
const std::string k_fill = "/api/v1/form/fill";
} // namespace

TEST_F(ToolEndpoints, ListsFormFieldsWithWidgetsPlacedOnThePagesAsShown) {
    Form form;
    // The form endpoints expect the document in a part called "file", while the other tools take
    // "fileInput". That is also why with() serves further down to provoke the missing part error.
    form.file("file", "form.pdf", fixture_bytes("form.pdf"));
    auto answer = post(k_fields, form);
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(header(answer, "Content-Type"), "application/json");
    auto fields = json::parse(answer.body);
    ASSERT_TRUE(fields.is_array());
    std::map<std::string, json> by_name;
    for (auto& field : fields)
        by_name[field["name"]] = field;
    // Collected from the answer itself and not from the map, which is sorted by name and would
    // hide the order of the fields.
    std::vector<std::string> types;
    for (auto& field : fields)
        types.push_back(field["type"]);
    EXPECT_THAT(types, ElementsAre("text", "checkbox", "combobox", "listbox", "radio", "button", "signature"));

    // Widgets on pages 1 and 3: from the crop box's top-left, and turned with the third page.
    auto name = by_name["person.name"];
    // The label is the last piece of the full name, after the dot.
    EXPECT_EQ(name["label"], "name");
    EXPECT_EQ(name["required"], true);
    ASSERT_EQ(name["widgets"].size(), 2u);
    EXPECT_EQ(name["widgets"][0], json::parse(R"({"pageIndex":0,"x":49.5,"y":129.5,"width":151,"height":21,)"
                                              R"("exportValue":null,"fontSize":12})"));
    // Page indexes count from 0, so 2 is the third page. As that page is turned, the widget is
    // reported the way it appears: taller than wide, 21 by 101.
    EXPECT_EQ(name["widgets"][1]["pageIndex"], 2);
    EXPECT_EQ(name["widgets"][1]["x"], 39.5);
    EXPECT_EQ(name["widgets"][1]["y"], 19.5);
    EXPECT_EQ(name["widgets"][1]["width"], 21);
    EXPECT_EQ(name["widgets"][1]["height"], 101);

    EXPECT_EQ(by_name["agree"]["value"], "Off");
    EXPECT_EQ(by_name["agree"]["widgets"][0]["exportValue"], "Yes");
    // The two lists run parallel: "red" is the value to store and "Red colour" the text to show
    // for it. A list without separate texts, such as pets, has null there.
    EXPECT_EQ(by_name["colour"]["options"], json::parse(R"(["red","green"])"));
    EXPECT_EQ(by_name["colour"]["displayOptions"], json::parse(R"(["Red colour","Green colour"])"));
    EXPECT_EQ(by_name["pets"]["multiSelect"], true);
    EXPECT_EQ(by_name["pets"]["displayOptions"], nullptr);
    EXPECT_EQ(by_name["size"]["options"], json::parse(R"(["S","M"])"));
    // The radio button is known by its index inside the PDF, though its option reads "M". The fill
    // test makes use of this by sending "1" and reading back "M".
    EXPECT_EQ(by_name["size"]["widgets"][1]["exportValue"], "1");

    // A PDF without a form has no fields; broken uploads get 400 with a message.
    Form plain;
    plain.file("file", "numbered.pdf", fixture_bytes("numbered.pdf"));
    EXPECT_EQ(json::parse(post(k_fields, plain).body), json::array());
    for (const char* bad : {"garbage.pdf", "truncated.pdf"}) {
        Form broken;
        broken.file("file", bad, fixture_bytes(bad));
        auto refused = post(k_fields, broken);
        EXPECT_EQ(refused.status, 400) << bad;
        EXPECT_THAT(json::parse(refused.body)["message"].get<std::string>(), HasSubstr(bad));
    }
    auto missing = post(k_fields, with("numbered.pdf"));
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(json::parse(missing.body)["message"], "Required part 'file' is not present.");
    auto not_a_form = http(port(), "POST", k_fields, "{}", "application/json");
    EXPECT_EQ(not_a_form.status, 400);
    EXPECT_EQ(json::parse(not_a_form.body)["message"], "The request is not a multipart form.");
}

TEST_F(ToolEndpoints, FillsFormValuesAndFlattensOnRequest) {
    // The values travel as a file part with a JSON type, the way a browser sends a Blob in a form,
    // for which "blob" is the default file name.
    auto fill = [&](const std::string& data, const std::string& flatten) {
        Form form;
        form.file("file", "form.pdf", fixture_bytes("form.pdf"))
            .file("data", "blob", data, "application/json")
            .field("flatten", flatten);
        return post(k_fill, form);
    };
    // Uploads the filled PDF again and reads the fields back, so the values come from the saved
    // file and not from the fill answer. Each value has to be a string; the conversion throws on
    // anything else.
    auto values_of = [&](const fs::path& pdf) {
        Form form;
        form.file("file", "filled.pdf", read_text(pdf));
        std::map<std::string, std::string> values;
        for (auto& field : json::parse(post(k_fields, form).body))
            values[field["name"]] = field["value"];
        return values;
    };
    const std::string data =
        R"({"person.name":"Ann <b>","agree":"Yes","colour":"green","pets":"cat, dog,dog","size":"m"})";
    auto filled = pdf(fill(data, "false"));
    auto values = values_of(filled);
    EXPECT_EQ(values["person.name"], "Ann <b>");
    EXPECT_EQ(values["agree"], "Yes");
    EXPECT_EQ(values["colour"], "green");
    EXPECT_EQ(values["pets"], "cat, dog,dog") << "the option holding a comma matches whole";
    EXPECT_EQ(values["size"], "M") << "matched ignoring case";

    // Radios by index, an unknown radio value left alone, a check box cleared.
    auto second = values_of(pdf(fill(R"({"size":"1","agree":"Off"})", "false")));
    EXPECT_EQ(second["size"], "M");
    EXPECT_EQ(second["agree"], "Off");
    EXPECT_EQ(values_of(pdf(fill(R"({"size":"XL"})", "false")))["size"], "");

    // Flattening turns the fields into ordinary page content: the form is gone when the file is
    // read again, but the text is still there for pdftotext. The angle brackets in the name must
    // come through unescaped.
    auto flat = pdf(fill(data, "true"));
    Form reread;
    reread.file("file", "flat.pdf", read_text(flat));
    EXPECT_EQ(json::parse(post(k_fields, reread).body), json::array());
    EXPECT_THAT(run({k_pdftotext, flat.string(), "-"}).out, HasSubstr("Ann <b>"));

    for (const auto& [bad, why] : std::vector<std::pair<std::string, std::string>>{
             {"[1]", "must be a JSON object"}, {"{nope", "is not JSON"}, {R"({"a":{}})", "must be text"}}) {
        auto refused = fill(bad, "false");
        EXPECT_EQ(refused.status, 400) << bad;
        EXPECT_EQ(header(refused, "Content-Type"), "application/json");
        EXPECT_THAT(json::parse(refused.body)["message"].get<std::string>(), HasSubstr(why)) << bad;
    }
    // The switch takes no free text: a word that is neither true nor false is refused rather than
    // read as false.
    EXPECT_EQ(fill("{}", "maybe").status, 400);

    // The test can make it fail, and every part is recorded.
    ASSERT_EQ(control("script", R"({"path":"/api/v1/form/fill","answer":{"status":500,"body":"{\"message\":\"boom\"}",)"
                                R"("type":"application/json"}})")
                  .status,
              204);
    EXPECT_EQ(fill("{}", "false").status, 500);
    // The last entry is the request that got the scripted 500, so scripted answers are logged with
    // all their parts just like real ones.
    auto lines = logged(k_fill);
    ASSERT_FALSE(lines.empty());
    auto parts = lines.back()["form"];
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0]["name"], "file");
    EXPECT_EQ(parts[1]["name"], "data");
    EXPECT_EQ(parts[1]["type"], "application/json");
    EXPECT_EQ(parts[2], json({{"name", "flatten"}, {"value", "false"}}));
}

// --- large and malformed uploads --------------------------------------------

namespace {

// A one-page PDF carrying an unused stream of `payload` bytes, written in pieces.
void write_large_pdf(const fs::path& file, size_t payload) {
    std::ofstream out(file, std::ios::binary);
    std::vector<size_t> offsets;
    // Notes where the object begins before writing it, and takes its number from the count of
    // offsets: the first call writes object 1. The calls must stay in this order, because the
    // texts refer to each other by fixed numbers such as "3 0 R".
    auto object = [&](const std::string& text) {
        offsets.push_back(static_cast<size_t>(out.tellp()));
        out << offsets.size() << " 0 obj\n" << text << "\nendobj\n";
    };
    out << "%PDF-1.4\n";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    // Object 4 is written by hand, as its stream is too large to pass as one string. Its length
    // entry has to equal the number of bytes the loop below writes.
    offsets.push_back(static_cast<size_t>(out.tellp()));
    out << "4 0 obj\n<< /Length " << payload << " >>\nstream\n";
    std::string chunk(1 << 20, '\0');
    // The starting state must not be 0, or the shifts and XORs would yield nothing but zeros. The
    // same start gives the same bytes in each run, and their irregular look keeps compression from
    // shrinking the file.
    uint32_t state = 2463534242u;
    for (auto& c : chunk) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        c = static_cast<char>(state);
    }
    // Repeats the one-megabyte chunk and cuts the last write to what is left, so the stream has
    // exactly the promised length even when the payload is no multiple of the chunk.
    for (size_t written = 0; written < payload; written += chunk.size())
        out.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), payload - written)));
    out << "\nendstream\nendobj\n";
    size_t xref = static_cast<size_t>(out.tellp());
    // The table has one entry more than there are objects, for the free entry 0 at its head: "0 5"
    // for four objects. Each entry must be exactly 20 bytes, so the offsets are padded to ten
    // digits and the blank before the line feed is needed.
    out << "xref\n0 " << offsets.size() + 1 << "\n0000000000 65535 f \n";
    for (size_t offset : offsets)
        out << fmt::format("{:010d} 00000 n \n", offset);
    out << "trailer\n<< /Size " << offsets.size() + 1 << " /Root 1 0 R >>\nstartxref\n"
        << xref << "\n%%EOF\n";
}

// POSTs head + the file's bytes + tail as one body, sending the file in pieces.
HttpAnswer post_streamed(int port, const std::string& target, const std::string& type,
                         const std::string& head, const fs::path& file, const std::string& tail) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot connect");
    }
    // send() may accept fewer bytes than offered, so the loop goes on from where it stopped.
    // MSG_NOSIGNAL turns a connection closed by the other side into an error return; otherwise the
    // signal would end the whole test program.
    auto send_all = [&](const char* data, size_t size) {
        while (size > 0) {
            ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                throw std::runtime_error("send failed");
            data += sent;
            size -= static_cast<size_t>(sent);
        }
    };
    // The length must be known before the first byte of the body goes out, so it is added up from
    // the file size and not from data in memory.
    size_t length = head.size() + fs::file_size(file) + tail.size();
    // HTTP/1.0 without keep-alive means that the server closes the connection after its answer.
    // The receiving loop below depends on this, since it reads until the end and does not look at
    // the answer's length.
    std::string request = fmt::format("POST {} HTTP/1.0\r\nHost: 127.0.0.1:{}\r\nContent-Type: {}\r\n"
                                      "Content-Length: {}\r\n\r\n",
                                      target, port, type, length);
    send_all(request.data(), request.size());
    send_all(head.data(), head.size());
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    // The last read usually fails because the file ends before the buffer is full, yet it has
    // delivered bytes. gcount() catches them; the read after that delivers none and ends the loop.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
        send_all(buffer.data(), static_cast<size_t>(in.gcount()));
    send_all(tail.data(), tail.size());
    std::string raw;
    char chunk[4096];
    ssize_t got;
    while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
        raw.append(chunk, static_cast<size_t>(got));
    ::close(fd);
    HttpAnswer answer;
    // The first empty line separates headers and body, and its four characters belong to neither.
    auto split = raw.find("\r\n\r\n");
    if (split == std::string::npos)
        throw std::runtime_error("no complete HTTP answer: " + raw.substr(0, 200));
    answer.head = raw.substr(0, split);
    answer.body = raw.substr(split + 4);
    std::istringstream status_line(answer.head);
    std::string version;
    status_line >> version >> answer.status;
    return answer;
}

} // namespace

// A 500 MB upload goes through a double with a 64 MB heap: the form is streamed
// to a file and PDFBox keeps its scratch data in files, which go when the
// request ends.
TEST(ToolUploads, A500MegabyteUploadFitsA64MegabyteHeap) {
    // Declared before the child so that it is destroyed after it: the process is gone by the time
    // its files are removed.
    TempDir temp;
    auto big = temp.path() / "big.pdf";
    write_large_pdf(big, 500u << 20);
    auto java_temp = temp.path() / "java-tmp";
    fs::create_directories(java_temp);
    // A double of its own, as the suite's runs with a far larger heap. Its temporary folder is
    // placed inside the test's, so that whatever it leaves behind can be found and is not mixed
    // with files of other programs.
    Child child({.args = {"-Xmx64m", "-Djava.io.tmpdir=" + java_temp.string(), "-Dserver.port=0", "-jar",
                          k_jar.string()}});
    int port = child.port();

    const std::string boundary = "----LargeUploadBoundary";
    // The angle comes before the file, and the head ends just after the file part's headers, so
    // the bytes of the file follow directly. The tail starts with the line break that closes the
    // part.
    std::string head =
        fmt::format("--{0}\r\nContent-Disposition: form-data; name=\"angle\"\r\n\r\n90\r\n"
                    "--{0}\r\nContent-Disposition: form-data; name=\"fileInput\"; filename=\"big.pdf\"\r\n"
                    "Content-Type: application/pdf\r\n\r\n",
                    boundary);
    std::string tail = fmt::format("\r\n--{}--\r\n", boundary);
    auto answer = post_streamed(port, "/api/v1/general/rotate-pdf",
                                "multipart/form-data; boundary=" + boundary, head, big, tail);
    ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 400);
    auto rotated = temp.path() / "rotated.pdf";
    write_file(rotated, answer.body);
    auto read = facts(rotated);
    ASSERT_EQ(read.pages, 1);
    EXPECT_EQ(read.page[0].rot, 90);
    // The scratch folder goes just after the answer is out.
    auto leftovers = [&] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(java_temp))
            if (entry.path().filename().string().starts_with("qpdf-double-"))
                found.push_back(entry.path());
        return found;
    };
    auto deadline = Clock::now() + 60s;
    // The answer can arrive before the folder is removed, so a single look could fail by chance.
    // The loop polls until nothing is left or a minute has passed, and the check after it looks
    // again, so a failure lists the folders that remain.
    while (!leftovers().empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_THAT(leftovers(), testing::IsEmpty());
    EXPECT_EQ(http(port, "GET", "/api/v1/config/app-config").status, 200) << "the double is still serving";
}

TEST(ToolUploads, MalformedFormsAreRefused) {
    // One double serves all the cases, so each later case also shows that it still answers after
    // the malformed form before it.
    Child child({.args = {"-Xmx128m", "-Dserver.port=0", "-jar", k_jar.string()}});
    int port = child.port();
    const std::string type = "multipart/form-data; boundary=XyZ";
    struct Case {
        std::string name;
        std::string body;
        std::string message;
    };
    // Each body breaks off or errs at a different stage: no delimiter at all, an end inside the
    // content, an end inside the headers, a part without a name, and a text field of 2 MiB. The
    // last two are complete forms, so their refusal is about content and not about a missing end.
    for (const Case& c : std::vector<Case>{
             {"no boundary", "just text", "boundary never appears"},
             {"cut off",
              "--XyZ\r\nContent-Disposition: form-data; name=\"fileInput\"; "
              "filename=\"a.pdf\"\r\n\r\n%PDF-1.4",
              "ends inside the part"},
             {"no headers end", "--XyZ\r\nContent-Disposition: form-data; name=\"a\"",
              "ends inside the headers"},
             {"no name", "--XyZ\r\nContent-Disposition: form-data\r\n\r\nx\r\n--XyZ--\r\n", "has no name"},
             {"bad text field",
              "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n" + std::string(2 << 20, 'a') +
                  "\r\n--XyZ--\r\n",
              "longer than allowed"},
         }) {
        auto answer = http(port, "POST", "/api/v1/general/rotate-pdf", c.body, type);
        EXPECT_EQ(answer.status, 400) << c.name;
        EXPECT_THAT(answer.body, HasSubstr(c.message)) << c.name;
    }
}
