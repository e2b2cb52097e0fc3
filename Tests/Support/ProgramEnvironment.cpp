/*
 * Builds "NAME=value" environment lists for programs a test starts, matching variables by the text
 * before the first '='. withOwnSession also creates the session's folders on disk, so calling it
 * changes the file system as well as returning a list.
 */
#include "ProgramEnvironment.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

extern char** environ;

namespace zelvane::testsupport {

namespace {

// Takes the text before the first '=', or the whole entry when there is none: "PATH=/bin" gives
// "PATH", and both "LANG" and "LANG=" give "LANG".
std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// mkdir's failure on an existing folder is ignored and chmod still runs, so a folder that was
// already there also ends up with `mode`.
void makeFolderFor(const std::string& path, unsigned uid, mode_t mode) {
    ::mkdir(path.c_str(), mode);
    // Given to the user only when the test may (as root); a folder of this user's is its own.
    if (::geteuid() == 0) (void)::chown(path.c_str(), uid, uid);
    ::chmod(path.c_str(), mode);
}

}  // namespace

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) out.emplace_back(*e);
    return out;
}

std::vector<std::string> withVariables(const std::vector<std::string>& environment,
                                       const std::vector<std::string>& names, const std::vector<std::string>& entries) {
    std::vector<std::string_view> gone;
    for (const std::string& n : names) gone.push_back(nameOf(n));
    // The entries' own names are removed as well, so each entry replaces the old variable instead
    // of appearing beside it, and every copy of a removed name goes.
    for (const std::string& e : entries) gone.push_back(nameOf(e));
    std::vector<std::string> out;
    for (const std::string& entry : environment)
        if (std::find(gone.begin(), gone.end(), nameOf(entry)) == gone.end()) out.push_back(entry);
    out.insert(out.end(), entries.begin(), entries.end());
    return out;
}

std::vector<std::string> withOwnSession(const std::vector<std::string>& environment, const std::string& home,
                                        unsigned uid) {
    std::vector<std::string> out;
    for (const std::string& entry : environment) {
        const std::string_view name = nameOf(entry);
        // rfind at position 0 is a prefix test, so every XDG_ name is dropped, search lists and
        // desktop names included, before the five below are added.
        if (name != "HOME" && name.rfind("XDG_", 0) != 0) out.push_back(entry);
    }
    out.push_back("HOME=" + home);
    const std::pair<const char*, const char*> folders[] = {{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                                                           {"XDG_CACHE_HOME", "cache"},   {"XDG_STATE_HOME", "state"},
                                                           {"XDG_RUNTIME_DIR", "run"}};
    for (const auto& [variable, folder] : folders) {
        const std::string path = home + "/" + folder;
        makeFolderFor(path, uid, std::string_view(folder) == "run" ? 0700 : 0755);
        out.push_back(std::string(variable) + "=" + path);
    }
    return out;
}

std::vector<std::string> withOwnSession(const std::vector<std::string>& environment, const std::string& home) {
    return withOwnSession(environment, home, ::geteuid());
}

}  // namespace zelvane::testsupport
