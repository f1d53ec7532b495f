// Prefix folder resolution and folder creation.
#include "platform/prefix.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string prefixDir()
{
    std::string dir;
    // A non-empty QLXKV_PREFIX wins; otherwise HOME, then the password entry's home, then /tmp,
    // with /.qlxkv appended.
    if (const char* env = std::getenv("QLXKV_PREFIX"); env != nullptr && *env != '\0') {
        dir = env;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == '\0') {
            const passwd* pw = getpwuid(getuid());
            home = (pw != nullptr && pw->pw_dir != nullptr) ? pw->pw_dir : "/tmp";
        }
        dir = std::string(home) + "/.qlxkv";
    }
    // A lone root is kept: "/opt/kv//" becomes "/opt/kv", "/" stays "/".
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

std::string prefixPath(const std::string& relative)
{
    return prefixDir() + "/" + relative;
}

bool makeDirs(const std::string& dir)
{
    if (dir.empty())
        return false;
    struct stat st {};
    // stat follows links, so a link to a folder counts as present; anything else already there
    // fails.
    if (stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const auto slash = dir.find_last_of('/');
    // Parents come first; slash > 0 keeps "/a" from recursing into an empty name.
    if (slash != std::string::npos && slash > 0 && !makeDirs(dir.substr(0, slash)))
        return false;
    return mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

} // namespace platform
