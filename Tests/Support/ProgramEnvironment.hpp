#pragma once

// The environment of a program a test starts. A program reads the user's session from its
// environment (its settings folder, its trash, its caches, its runtime folder, the desktop it runs
// in): a test gives it a session of its own, whatever the session the test itself runs in says,
// so that it reads and writes only what the test prepared.

#include <string>
#include <vector>

namespace zelvane::testsupport {

// This process's environment, as "NAME=value" entries.
std::vector<std::string> currentEnvironment();

// `environment` with every XDG_ variable and HOME replaced by a session below `home`: HOME is
// `home`; XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_STATE_HOME are its folders
// "config", "data", "cache" and "state", and XDG_RUNTIME_DIR its folder "run", made here (when
// missing) and given to user `uid`, the runtime folder private to it; the system's search lists
// (XDG_CONFIG_DIRS, XDG_DATA_DIRS) and what names the desktop (XDG_CURRENT_DESKTOP and the rest)
// are taken out, so that the system's own lists are read and no desktop is assumed.
std::vector<std::string> withOwnSession(const std::vector<std::string>& environment, const std::string& home,
                                        unsigned uid);
// The same for a program run as the user this process runs as.
std::vector<std::string> withOwnSession(const std::vector<std::string>& environment, const std::string& home);

// `environment` without the variables named in `names` (each "NAME" or "NAME="), then with
// `entries` ("NAME=value") put in place of the variables of those names.
std::vector<std::string> withVariables(const std::vector<std::string>& environment,
                                       const std::vector<std::string>& names, const std::vector<std::string>& entries);

}  // namespace zelvane::testsupport
