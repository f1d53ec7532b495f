// Live registry keys built from sysfs and the prefix's COM port links.
#include "platform/registrylive.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "maker/MakerIds.h"
#include "platform/comname.h"
#include "platform/prefix.h"

namespace platform::reg {

namespace {

// Joined in front of every key path below, so its trailing backslash starts the next component.
constexpr char kMachine[] = "HKEY_LOCAL_MACHINE\\";

// Gives the canonical absolute path with all symlinks followed, or an empty string when realpath
// fails, for example for a dangling link, so such links get an empty target that linkTo never
// matches.
std::string resolve(const std::string& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return {};
    return resolved;
}

Value stringValue(std::string name, std::string text)
{
    Value v;
    v.name = std::move(name);
    v.type = ValueType::String;
    v.text = std::move(text);
    return v;
}

// A name usable as one path component: backslashes would split it.
std::string component(std::string s)
{
    std::replace(s.begin(), s.end(), '\\', '_');
    return s;
}

// Compares each link target with the tty path both as given and as resolved, so a tty reached
// through a symlink still finds its link; the first match wins.
const ComLink* linkTo(const LiveSources& sources, const std::string& devicePath)
{
    const std::string resolved = resolve(devicePath);
    for (const ComLink& link : sources.links) {
        if (!link.target.empty() && (link.target == devicePath || link.target == resolved))
            return &link;
    }
    return nullptr;
}

// Counts dangling links too, since their number is kept even when their target is empty.
bool linkNumbered(const LiveSources& sources, int number)
{
    return std::any_of(sources.links.begin(), sources.links.end(),
                       [number](const ComLink& l) { return l.number == number; });
}

} // namespace

LiveSources gatherLiveSources()
{
    LiveSources sources;
    sources.ttys = listSerialTtys();
    for (int number : linkedComNumbers())
        sources.links.push_back({number, resolve(prefixPath("dosdevices/com" + std::to_string(number)))});
    sources.makerVendorId = maker::kUsbVendorId;
    sources.makerProductId = maker::kUsbSerialProductId;
    return sources;
}

void addLiveKeys(Tree& tree, const LiveSources& sources)
{
    Tree::Node* serialComm = tree.ensure(std::string(kMachine) + "HARDWARE\\DEVICEMAP\\SERIALCOMM");
    for (const ComLink& link : sources.links)
        Tree::setValue(*serialComm, stringValue("\\DosDevices\\com" + std::to_string(link.number),
                                                "COM" + std::to_string(link.number)));
    for (const SerialTty& tty : sources.ttys) {
        // A result of 0 is treated as no COM number, and that tty is skipped.
        const int number = comNumberForDevice(tty.devicePath);
        // A tty that a link already names, or whose number a link has taken, is reached
        // through that link: listing it again would show one port twice.
        if (number == 0 || linkNumbered(sources, number) || linkTo(sources, tty.devicePath) != nullptr)
            continue;
        Tree::setValue(*serialComm, stringValue("\\Device\\" + tty.name, "COM" + std::to_string(number)));
    }

    const std::string services = std::string(kMachine) + "SYSTEM\\CurrentControlSet\\Services\\EdgeSer\\Enum";
    std::vector<std::string> instancePaths;
    char usbId[64];
    // "%X" writes upper-case hex after a literal 0, so vendor 0xABC and product 0x12 give
    // "Vid_0ABC&Pid_012"; two 16-bit ids need at most 4 digits each, well within the buffer.
    std::snprintf(usbId, sizeof usbId, "Vid_0%X&Pid_0%X", static_cast<unsigned>(sources.makerVendorId),
                  static_cast<unsigned>(sources.makerProductId));
    for (const SerialTty& tty : sources.ttys) {
        if (!tty.usb || tty.vendorId != sources.makerVendorId || tty.productId != sources.makerProductId)
            continue;
        const ComLink* link = linkTo(sources, tty.devicePath);
        // The link's number wins over the tty's default one, matching the port that SERIALCOMM
        // shows for it.
        const int number = link != nullptr ? link->number : comNumberForDevice(tty.devicePath);
        if (number == 0)
            continue;
        // Backslashes are replaced so the serial number or bus path stays one key component:
        // serial "A\B" becomes hub "A_B".
        const std::string hub = component(!tty.usbSerial.empty() ? tty.usbSerial : "usb-" + tty.usbPath);
        const std::string instance = component(tty.name);
        // Two entries are added per matching tty, in this order, so Count ends up as twice the
        // number of matching ttys.
        instancePaths.push_back(std::string("USB\\") + usbId + "\\" + hub);
        instancePaths.push_back("EdgeSer\\" + hub + "\\" + instance);

        const std::string enumKey =
            std::string(kMachine) + "SYSTEM\\CurrentControlSet\\Enum\\EdgeSer\\" + hub + "\\" + instance;
        Value compatible;
        compatible.name = "CompatibleIDs";
        compatible.type = ValueType::MultiString;
        compatible.strings = {"EdgeSer\\" + hub};
        // ensure creates any missing parent keys, and setValue replaces an existing CompatibleIDs
        // rather than adding a second one.
        Tree::setValue(*tree.ensure(enumKey), std::move(compatible));
        Tree::setValue(*tree.ensure(enumKey + "\\Device Parameters"),
                       stringValue("PortName", "COM" + std::to_string(number)));
    }
    // The Services key is only created when at least one tty matched, so without the maker's
    // device it is absent rather than present with Count 0.
    if (!instancePaths.empty()) {
        Tree::Node* enumList = tree.ensure(services);
        Value count;
        count.name = "Count";
        count.type = ValueType::Dword;
        count.dword = static_cast<std::uint32_t>(instancePaths.size());
        Tree::setValue(*enumList, std::move(count));
        // The value names "0", "1", ... follow the order of the ttys in sources.
        for (std::size_t i = 0; i < instancePaths.size(); ++i)
            Tree::setValue(*enumList, stringValue(std::to_string(i), instancePaths[i]));
    }
}

} // namespace platform::reg
