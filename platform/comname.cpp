// COM port name resolution through the prefix's dosdevices links and the default mapping.
#include "platform/comname.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/prefix.h"

namespace platform {

namespace {

// One default mapping: kPerRange COM numbers from firstCom onwards map to devicePrefix followed by
// 0 to 31.
struct Range {
    int firstCom;
    const char* devicePrefix;
};
constexpr Range kRanges[] = {{1, "/dev/ttyS"}, {33, "/dev/ttyUSB"}, {65, "/dev/ttyACM"}};
constexpr int kPerRange = 32;

// "com12" -> 12; 0 for anything else.
int comNumberFromLinkName(const std::string& name)
{
    // Only lower-case "com" followed by one to three digits is taken, so "com1" to "com999"
    // qualify.
    if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "com") != 0)
        return 0;
    int n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

} // namespace

std::string defaultComDevice(int comNumber)
{
    for (const Range& r : kRanges) {
        // COM 40 falls in the range starting at 33 and gives "/dev/ttyUSB7"; 97 and above give
        // empty.
        if (comNumber >= r.firstCom && comNumber < r.firstCom + kPerRange)
            return r.devicePrefix + std::to_string(comNumber - r.firstCom);
    }
    return {};
}

std::string comDevicePath(int comNumber)
{
    if (comNumber <= 0)
        return {};
    const std::string link = prefixPath("dosdevices/com" + std::to_string(comNumber));
    struct stat st {};
    // lstat rather than stat, so a link counts even when its target is missing.
    if (lstat(link.c_str(), &st) == 0)
        return link;
    return defaultComDevice(comNumber);
}

int comNumberFromName(const std::string& portName)
{
    std::string upper;
    for (char c : portName)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The last "COM" counts and upper-casing makes "com3" match; "\\.\COM12" gives 12, "COM12A"
    // gives 0. The n > 100000 check stops the number before it can overflow.
    const auto pos = upper.rfind("COM");
    if (pos == std::string::npos || pos + 3 >= upper.size())
        return 0;
    int n = 0;
    for (std::size_t i = pos + 3; i < upper.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(upper[i])) || n > 100000)
            return 0;
        n = n * 10 + (upper[i] - '0');
    }
    return n;
}

int comNumberForDevice(const std::string& devicePath)
{
    for (const Range& r : kRanges) {
        const std::string prefix = r.devicePrefix;
        // The path must be longer than the prefix, so a bare "/dev/ttyUSB" is skipped.
        if (devicePath.size() <= prefix.size() || devicePath.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string rest = devicePath.substr(prefix.size());
        // One or two digits only, which keeps stoi in range; "/dev/ttyUSB3" gives 33 + 3 = 36,
        // while "/dev/ttyS40" fails index < 32 and yields 0.
        if (rest.size() > 2 || !std::all_of(rest.begin(), rest.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        const int index = std::stoi(rest);
        if (index < kPerRange)
            return r.firstCom + index;
    }
    return 0;
}

std::vector<int> linkedComNumbers()
{
    std::vector<int> numbers;
    const std::string dir = prefixPath("dosdevices");
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return numbers;
    // ".", ".." and names other than comN give 0 and are skipped; the sort is needed because
    // readdir order is unspecified.
    while (const dirent* e = readdir(d)) {
        const int n = comNumberFromLinkName(e->d_name);
        if (n > 0)
            numbers.push_back(n);
    }
    closedir(d);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

} // namespace platform
