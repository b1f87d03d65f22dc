/*
 * Finds the controller's data folder from JT_HOME, else HOME, else the password entry of the
 * current user, else /tmp, and joins relative paths onto it.
 */
#include "DataFolder.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace platform {

std::string DataFolder()
{
    if (const char* home = std::getenv("JT_HOME"); home != nullptr && *home != '\0') {
        std::string folder(home);
        // Trailing slashes are dropped so joins never double them: "/data//" becomes "/data",
        // while a lone "/" stays.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return folder;
    }
    const char* user = std::getenv("HOME");
    if (user == nullptr || *user == '\0') {
        const passwd* pw = getpwuid(getuid());
        user = pw != nullptr ? pw->pw_dir : "/tmp";
    }
    return std::string(user) + "/Jt";
}

std::string DataPath(const std::string& relative) { return DataFolder() + "/" + relative; }

}  // namespace platform
