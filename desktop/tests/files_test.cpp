#include "desktop/files.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <stdlib.h>
#include <sys/stat.h>

namespace desktop {
namespace {

namespace fs = std::filesystem;

class Files : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "files-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    static std::string contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(root), fs::directory_iterator()));
    }

    fs::path root;
};

TEST_F(Files, AnAtomicWriteReplacesTheWholeFileAndKeepsItsPermissions) {
    auto file = root / "settings.json";
    std::ofstream(file) << "an old and longer content";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_FALSE(write_file_atomically(file, "new"));
    EXPECT_EQ(contents(file), "new");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // A new file takes the mode asked for, as the umask lets it.
    mode_t umask_now = ::umask(022);
    ::umask(umask_now);
    auto fresh = root / "fresh.desktop";
    ASSERT_FALSE(write_file_atomically(fresh, std::string("a\0b", 3), 0640));
    EXPECT_EQ(contents(fresh), std::string("a\0b", 3));
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640 & ~umask_now);
    EXPECT_EQ(entries(), 2u); // no temporary file stays
}

TEST_F(Files, AnAtomicFileThatIsNotCommittedOrCannotTakeThePlaceLeavesNothingBehind) {
    auto file = root / "kept";
    std::ofstream(file) << "old";
    {
        auto atomic = AtomicFile::create(file);
        ASSERT_TRUE(atomic);
        ASSERT_FALSE(atomic->write("half of a new"));
    }
    EXPECT_EQ(contents(file), "old");
    EXPECT_EQ(entries(), 1u);

    // A folder in the way: the rename fails, and the new file goes.
    auto folder = root / "folder";
    fs::create_directories(folder / "inside");
    EXPECT_EQ(write_file_atomically(folder, "text"), std::errc::is_a_directory);
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    EXPECT_EQ(entries(), 2u);

    // No folder to write in.
    EXPECT_EQ(write_file_atomically(root / "missing" / "file", "text"), std::errc::no_such_file_or_directory);
}

// Pieces as a body comes off a socket: many small ones, gathered before they
// are written, and large ones between them; the file holds them all in order.
TEST_F(Files, AnAtomicFileKeepsTheOrderOfSmallAndLargePieces) {
    auto file = root / "pieces.bin";
    std::string expected;
    auto atomic = AtomicFile::create(file);
    ASSERT_TRUE(atomic);
    for (int i = 0; i < 3000; ++i) {
        std::string piece = i % 1000 == 999 ? std::string(3u << 20, static_cast<char>('A' + i % 26))
                                            : std::string(1 + i % 9000, static_cast<char>('a' + i % 26));
        expected += piece;
        ASSERT_FALSE(atomic->write(piece));
    }
    ASSERT_FALSE(atomic->commit());
    EXPECT_TRUE(contents(file) == expected);
}

// Large enough that the data is flushed while it is written and the replaced
// file's space is given back aside: a file left half-way keeps the old one,
// a committed one replaces it whole.
TEST_F(Files, ALargeAtomicFileReplacesALargeFileWholeOrNotAtAll) {
    auto file = root / "large.pdf";
    const std::string old_content(64u << 20, 'o');
    std::ofstream(file, std::ios::binary) << old_content;
    const std::string piece(1u << 20, 'n');
    {
        auto atomic = AtomicFile::create(file);
        ASSERT_TRUE(atomic);
        for (int i = 0; i < 40; ++i)
            ASSERT_FALSE(atomic->write(piece));
    }
    EXPECT_TRUE(read_file(file).value() == old_content);
    EXPECT_EQ(entries(), 1u);

    auto atomic = AtomicFile::create(file);
    ASSERT_TRUE(atomic);
    for (int i = 0; i < 70; ++i)
        ASSERT_FALSE(atomic->write(i == 69 ? std::string_view("end") : std::string_view(piece)));
    ASSERT_FALSE(atomic->commit());
    auto now = read_file(file).value();
    EXPECT_EQ(now.size(), (69u << 20) + 3);
    EXPECT_TRUE(now.starts_with(piece) && now.ends_with("nnend"));
    EXPECT_EQ(entries(), 1u);
}

TEST_F(Files, ReadingGivesTheBytesOrTheSystemsError) {
    auto file = root / "bytes";
    std::ofstream(file, std::ios::binary) << std::string("\0\xFF\n", 3);
    EXPECT_EQ(read_file(file).value(), std::string("\0\xFF\n", 3));
    EXPECT_EQ(read_file(root / "missing").error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(read_file(root).error(), std::errc::is_a_directory);
    EXPECT_EQ(error_of(read_utf8_file(file)), "stream did not contain valid UTF-8");
    EXPECT_EQ(error_of(read_utf8_file(root)), "Is a directory (os error 21)");
}

} // namespace
} // namespace desktop
