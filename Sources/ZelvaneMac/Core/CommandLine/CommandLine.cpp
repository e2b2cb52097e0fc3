/*
 * Turns the process's argument list into a CommandLine: options are parsed, the working folder is
 * recorded (or the reason it could not be found), and the targets are looked up on disk either at
 * once or later through lookUpTargets. Each argument that is not an option is checked with stat. A
 * directory is kept as an absolute folder; anything else is skipped with an errno text, and the
 * first such file ending in .csv or .tsv becomes csvFile.
 */
#include "ZelvaneMac/Core/CommandLine/CommandLine.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace zelvane {
namespace {

std::string errnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

bool endsWithTableExtension(std::string_view argument) {
    // Three characters cannot hold a four-character extension, and substr below needs at least
    // four.
    if (argument.size() < 4) return false;
    std::string ext(argument.substr(argument.size() - 4));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext == ".csv" || ext == ".tsv";
}

}  // namespace

std::string absoluteFolderArgument(const std::string& argument, const std::string& workingFolder) {
    // The argument must be non-empty, since front() is read; commandLineTargets never passes an
    // empty one. Example: "./a//b/." against "/home/u" joins to "/home/u/./a//b/." and comes out
    // as "/home/u/a/b".
    std::string joined = argument.front() == '/' ? argument : workingFolder + "/" + argument;
    // Only "." components and repeated or trailing slashes go: ".." stays, since the folder
    // before it may be a symbolic link.
    std::string out;
    size_t pos = 0;
    while (pos < joined.size()) {
        size_t end = joined.find('/', pos);
        if (end == std::string::npos) end = joined.size();
        const std::string_view part(joined.data() + pos, end - pos);
        if (!part.empty() && part != ".") out.append("/").append(part);
        pos = end + 1;
    }
    // Every part was dropped, as in "/" or "/./", so the root is returned.
    return out.empty() ? "/" : out;
}

CommandLineTargets commandLineTargets(std::span<const std::string> argumentsAfterProgram, const std::string& workingFolder,
                                      const std::string& workingFolderError) {
    CommandLineTargets targets;
    for (const std::string& arg : argumentsAfterProgram) {
        if (arg.empty() || arg.front() == '-') continue;
        const bool relative = arg.front() != '/';
        if (relative && workingFolder.empty()) {
            targets.skipped.push_back({arg, "the working folder is unknown: " + workingFolderError});
            continue;
        }
        // Looked up where the working folder says, which is the process's own outside tests.
        const std::string located = relative ? workingFolder + "/" + arg : arg;
        struct stat st {};
        if (::stat(located.c_str(), &st) != 0) {
            targets.skipped.push_back({arg, errnoText(errno)});
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            // A table file is still reported as skipped (not a directory); only the first one is
            // kept as csvFile.
            if (!targets.csvFile && endsWithTableExtension(arg)) targets.csvFile = arg;
            targets.skipped.push_back({arg, errnoText(ENOTDIR)});
            continue;
        }
        targets.folders.push_back(absoluteFolderArgument(arg, workingFolder));
    }
    return targets;
}

CommandLine CommandLine::read(std::vector<std::string> arguments, bool lookUpTargets) {
    CommandLine line;
    line.options = CLIAutomation::parse(arguments);
    std::error_code cwdError;
    line.workingFolder = std::filesystem::current_path(cwdError).string();
    if (cwdError) {
        line.workingFolder.clear();
        line.workingFolderError = cwdError.message();
    }
    line.arguments = std::move(arguments);
    if (lookUpTargets) {
        line.targets = line.lookUpTargets();
        line.targetsLookedUp = true;
    }
    return line;
}

CommandLineTargets CommandLine::lookUpTargets() const {
    if (arguments.empty()) return {};
    // subspan(1) drops the program path; the guard above keeps it from running on an empty list.
    return commandLineTargets(std::span(arguments).subspan(1), workingFolder, workingFolderError);
}

bool CommandLine::namesTargets() const {
    // Uses the same option rule as commandLineTargets, but asks nothing of the disk.
    for (size_t i = 1; i < arguments.size(); ++i)
        if (!arguments[i].empty() && arguments[i].front() != '-') return true;
    return false;
}

}  // namespace zelvane
