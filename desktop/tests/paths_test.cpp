/*
 * Checks that the data home follows the environment at the time of each call, and that a program's
 * folders are built from it and the identifier.
 */
#include "desktop/paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace desktop {
namespace {

TEST(UserDataHome, PrefersAnAbsoluteXdgDataHomeElseHome) {
    setenv("HOME", "/home/someone", 1);
    setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(user_data_home().value(), "/data/home");
    // The XDG rules have a relative path ignored, so this counts as unset and HOME decides.
    setenv("XDG_DATA_HOME", "relative/dir", 1);
    EXPECT_EQ(user_data_home().value(), "/home/someone/.local/share");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(user_data_home().value(), "/home/someone/.local/share");
}

TEST(PathResolver, DerivesTheProgramsFoldersFromItsIdentifier) {
    PathResolver paths("tevk.pdf.dev", std::filesystem::path("/data"));
    EXPECT_EQ(paths.app_data_dir().value(), "/data/tevk.pdf.dev");
    EXPECT_EQ(paths.app_local_data_dir().value(), "/data/tevk.pdf.dev");
    EXPECT_EQ(paths.app_log_dir().value(), "/data/tevk.pdf.dev/logs");
    // A failed data home is kept and comes back as the error of the folder asked for.
    PathResolver homeless("tevk.pdf.dev", fail("no home"));
    EXPECT_EQ(error_of(homeless.app_log_dir()), "no home");
}

} // namespace
} // namespace desktop
