#pragma once

// Lays out a resource directory the way the shell expects to find it beside
// its executable, backed by this machine's Java runtime and the document-server
// double:
//
//   <dir>/runtime/jre   -> the Java runtime's home (so runtime/jre/bin/java runs)
//   <dir>/libs/<name>   -> the double's JAR
//
// Failures throw std::filesystem::filesystem_error or std::runtime_error, which
// GoogleTest reports as a failed test.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace doubles {

struct ResourceDir {
    std::filesystem::path root;
    std::filesystem::path java; // root/runtime/jre/bin/java
    std::filesystem::path jar;  // root/libs/<name>
};

// The home of the Java runtime that /usr/bin/java resolves to: two levels up
// from its .../bin/java.
inline std::filesystem::path system_java_home() {
    auto launcher = std::filesystem::canonical("/usr/bin/java");
    if (launcher.filename() != "java" || launcher.parent_path().filename() != "bin")
        throw std::runtime_error("unexpected Java launcher location: " + launcher.string());
    return launcher.parent_path().parent_path();
}

// Creates the layout under `dir` (made if missing). The JAR is linked under
// `jar_name`, by default its own file name; the shell only takes names that
// contain "quorvane-pdf" and end in ".jar".
inline ResourceDir make_resource_dir(const std::filesystem::path& dir, const std::filesystem::path& jar,
                                     std::string jar_name = {}) {
    namespace fs = std::filesystem;
    if (jar_name.empty())
        jar_name = jar.filename().string();
    if (jar_name.find("quorvane-pdf") == std::string::npos)
        throw std::runtime_error("the shell would not pick up a JAR named " + jar_name);

    fs::create_directories(dir / "runtime");
    fs::create_directories(dir / "libs");
    fs::create_directory_symlink(system_java_home(), dir / "runtime" / "jre");
    fs::create_symlink(fs::absolute(jar), dir / "libs" / jar_name);
    return {dir, dir / "runtime" / "jre" / "bin" / "java", dir / "libs" / jar_name};
}

} // namespace doubles
