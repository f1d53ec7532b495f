// COM port discovery: which COM ports the machine has, and which one belongs to the
// scanner's USB-serial link. Everything is read from the registry view of the platform
// (the store file over the machine's live ports and USB devices); the method follows the
// operating system generation that the platform reports.
#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Result.h"
#include "engine/util/MessageFormat.h"
#include "engine/util/ScanUtility.h"
#include "maker/MakerIds.h"
#include "platform/osversion.h"
#include "platform/registry.h"

namespace {

// Registry paths in the platform's registry view; subkey and value names are appended to them with
// backslashes.
constexpr char kSerialPortMap[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr char kServices[] = "System\\CurrentControlSet\\Services";
constexpr char kEdgeSerEnum[] = "System\\CurrentControlSet\\Services\\EdgeSer\\Enum";
constexpr char kEdgeSerDevices[] = "System\\CurrentControlSet\\Enum\\EdgeSer";
constexpr char kWin98Devices[] = "Enum\\IONetworks\\EdgePort_4";

// Buffer sizes of the registry reads: a name or text that does not fit is unreadable.
constexpr std::size_t kMaxSubkeyName = 100;
// The length limits of the Count-numbered instance paths, the ComSetup text, the PortName and
// DeviceDesc texts, and the binary UsbAddr value.
constexpr std::size_t kMaxInstancePath = 100;
constexpr std::size_t kMaxComSetup = 4;
constexpr std::size_t kMaxDeviceText = 256;
constexpr std::size_t kUsbAddrBytes = 8;

// The leading number of text as a C reader of decimal numbers takes it (blanks, a sign,
// digits; 0 when there are none), held within the range of int.
int leadingNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), INT_MAX);
    return static_cast<int>(negative ? -value : value);
}

// The number after "COM" in a port name; 0 when text is shorter.
int numberAfterCom(std::string_view text)
{
    // 'COM12' gives 12; 'COM', 'CO' and 'COMx' give 0. The first three characters are skipped
    // without being checked, so callers test the prefix themselves.
    return text.size() > 3 ? leadingNumber(text.substr(3)) : 0;
}

bool beginsWith(std::string_view text, std::string_view prefix)
{
    // substr clamps to the text's length, so a text shorter than prefix compares unequal instead
    // of throwing.
    return text.substr(0, prefix.size()) == prefix;
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        // Each separator starts a new part and empty parts are kept: 'a__b' split on '_' gives
        // 'a', '' and 'b', and an empty text gives one empty part.
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// A text value that fits a buffer of maxLength characters.
std::optional<std::string> readText(const platform::reg::Key& key, std::string_view name, std::size_t maxLength)
{
    auto text = key.text(name);
    // A missing value also comes back as nullopt, so callers cannot tell a too-long text from an
    // absent one.
    if (text && text->size() > maxLength)
        return std::nullopt;
    return text;
}

std::string deviceId(const char* format)
{
    // The format receives the vendor id first, then the product id, both passed as unsigned for
    // its %X fields.
    return formatText(format, static_cast<unsigned>(maker::kUsbVendorId),
                      static_cast<unsigned>(maker::kUsbSerialProductId));
}

} // namespace

OS_VERSION CScanUtility::determineOs()
{
    platform::OsVersionInfo info;
    // The extended query is tried first, then the plain one; the system is unknown only when both
    // fail.
    if (!platform::getVersionEx(info, true) && !platform::getVersionEx(info, false))
        return OS_UNKNOWN;
    switch (static_cast<platform::OsPlatform>(info.platformId)) {
    case platform::OsPlatform::Win32s:
        return OS_WIN32S;
    case platform::OsPlatform::Windows9x:
        if (info.majorVersion != 4)
            return OS_UNKNOWN;
        // Under major version 4, minor 0, 10 and 90 name the three 9x releases; any other pair is
        // unknown.
        switch (info.minorVersion) {
        case 0:
            return OS_WIN95;
        case 10:
            return OS_WIN98;
        case 90:
            return OS_WINME;
        default:
            return OS_UNKNOWN;
        }
    case platform::OsPlatform::WindowsNt:
        // Every NT below major version 5 is OS_WINNT; from 5 on only minors 0, 1 and 2 are known,
        // so major 6 and above come out unknown.
        if (info.majorVersion < 5)
            return OS_WINNT;
        if (info.majorVersion == 5 && info.minorVersion == 2)
            return OS_WIN2003;
        if (info.majorVersion == 5 && info.minorVersion == 1)
            return OS_WINXP;
        if (info.majorVersion == 5 && info.minorVersion == 0)
            return OS_WIN2000;
        return OS_UNKNOWN;
    }
    return OS_UNKNOWN;
}

std::uint16_t CScanUtility::refuseUnsupportedOs(OS_VERSION os)
{
    // Only these four pass. Unknown systems and the recognised but refused ones (Win32s, 95, Me,
    // 2003) log different messages but return the same OsNotSupported.
    switch (os) {
    case OS_WIN98:
    case OS_WINNT:
    case OS_WIN2000:
    case OS_WINXP:
        return Result::Success;
    case OS_UNKNOWN:
        writeAppLog(0, SEV_ERROR, msg::DiscoveryOsUnknown, LOG_FILE_ONLY);
        return Result::OsNotSupported;
    default:
        writeAppLog(0, SEV_ERROR, msg::DiscoveryOsNotSupported, LOG_FILE_ONLY);
        return Result::OsNotSupported;
    }
}

std::uint16_t CScanUtility::getComPorts(int* ports, int* count)
{
    const OS_VERSION os = determineOs();
    if (const std::uint16_t refused = refuseUnsupportedOs(os); refused != 0)
        return refused;
    // Windows 98 takes the port numbers from the value names of the serial map, every later system
    // from the values' data.
    return os == OS_WIN98 ? getComPorts98(ports, count) : getComPortsWin(ports, count);
}

std::uint16_t CScanUtility::getComPorts98(int* ports, int* count)
{
    return readSerialPortMap(ports, count, true);
}

std::uint16_t CScanUtility::getComPortsWin(int* ports, int* count)
{
    return readSerialPortMap(ports, count, false);
}

std::uint16_t CScanUtility::readSerialPortMap(int* ports, int* count, bool byNames)
{
    const auto map = platform::reg::openKey(kSerialPortMap);
    // A store problem is only logged; the read goes on, and an absent map key then gives
    // NoSerialPortMap.
    if (const std::string problem = platform::reg::storeProblem(); !problem.empty())
        writeAppLog(0, SEV_WARNING, formatText("Registry store %s; it is read as empty.", problem.c_str()),
                    LOG_FILE_ONLY);
    if (!map)
        return Result::NoSerialPortMap;
    const auto& values = map->values();
    // An empty map or a null count returns success without touching *count, so the caller's
    // earlier count stands.
    if (values.empty() || count == nullptr)
        return Result::Success;
    // The caller walks count entries of its array of kMaxComPorts: a longer map is cut
    // there rather than leading the caller past the end of the array.
    *count = static_cast<int>(std::min(values.size(), kMaxComPorts));
    // An entry whose name or data does not start with 'COM' leaves ports[i] unwritten, yet still
    // counts toward *count.
    for (std::size_t i = 0; i < values.size() && i < kMaxComPorts && ports != nullptr; ++i) {
        const platform::reg::Value& value = values[i];
        if (byNames) {
            if (beginsWith(value.name, "COM"))
                ports[i] = numberAfterCom(value.name);
        } else {
            // On the NT family the value's data holds a port name such as 'COM3'; a value with no
            // text reads as empty and is passed over.
            const std::string data = map->text(value.name).value_or("");
            if (beginsWith(data, "COM"))
                ports[i] = numberAfterCom(data);
        }
    }
    return Result::Success;
}

std::string CScanUtility::registryStoreProblem() const
{
    return platform::reg::storeProblem();
}

std::uint16_t CScanUtility::getVirtualPort(int* port)
{
    const OS_VERSION os = determineOs();
    if (const std::uint16_t refused = refuseUnsupportedOs(os); refused != 0)
        return refused;
    // NT 4 has its own search; 2000 and XP both reach the XP search through default, since every
    // other system was refused above.
    switch (os) {
    case OS_WIN98:
        return searchWin98VirtualPort(port);
    case OS_WINNT:
        return searchWinNTVirtualPort(port);
    default:
        return searchWinXPVirtualPort(port);
    }
}

std::uint16_t CScanUtility::searchWinNTVirtualPort(int* port)
{
    // Hub subkeys are matched to the formatted device id by prefix; the first match that has a
    // 'Serial Number' text is taken, and names over kMaxSubkeyName characters are passed over.
    const std::string pattern = deviceId("VID0%X_PID0%X");
    const std::string hubParameters = std::string(kServices) + "\\UsbHub\\Parameters\\";
    const auto hub = platform::reg::openKey(hubParameters);
    if (!hub)
        return Result::RegistryEntryMissing;

    std::string serialNumber;
    std::string matchedName;
    for (const std::string& name : hub->subkeyNames()) {
        if (name.size() > kMaxSubkeyName || name.compare(0, pattern.size(), pattern) != 0 ||
            name.size() < pattern.size())
            continue;
        const auto device = platform::reg::openKey(hubParameters + name);
        if (!device)
            continue;
        if (auto serial = device->text("Serial Number")) {
            serialNumber = *serial;
            matchedName = name;
            break;
        }
    }
    if (matchedName.empty())
        return Result::UsbDeviceNotFound;

    const auto edgeSer = platform::reg::openKey(std::string(kServices) + "\\EdgeSer");
    if (!edgeSer)
        return Result::RegistryEntryMissing;
    // This setting picks the Parameters subkey that holds the COM setting: 1 means by USB port,
    // read from the matched hub name; any other value means by the device's serial number.
    const auto mapping = edgeSer->dword("ComMappingBasedOnUSBPort");
    if (!mapping)
        return Result::UsbDeviceNotFound;

    std::string setupKey = std::string(kServices) + "\\EdgeSer\\Parameters\\";
    if (*mapping != 1) {
        setupKey += serialNumber;
    } else {
        std::optional<std::string> usbPort;
        // The first '_'-separated part starting with 'Port', in any case, gives the USB port: a
        // name ending '_Port3' leads to the setup key 'Port-13'.
        for (const std::string& part : split(matchedName, '_')) {
            if (part.size() >= 4 && equalNoCase(std::string_view(part).substr(0, 4), "Port")) {
                usbPort = part.substr(4);
                break;
            }
        }
        // No such part returns success with *port untouched.
        if (!usbPort)
            return Result::Success;
        setupKey += "Port-1" + *usbPort;
    }
    // A missing setting leaves the port as it was: the caller then keeps the configured one.
    const auto setup = platform::reg::openKey(setupKey);
    if (!setup)
        return Result::Success;
    // A ComSetup text over four characters is treated as missing.
    std::optional<std::string> comSetup = readText(*setup, "ComSetup", kMaxComSetup);
    if (!comSetup)
        return Result::Success;
    std::string_view number = *comSetup;
    // 'COM7' and 'com7' both leave '7'; the prefix is dropped only when something follows it, and
    // what remains must start with a digit.
    if (number.size() > 3 && equalNoCase(number.substr(0, 3), "COM"))
        number.remove_prefix(3);
    if (number.empty() || !std::isdigit(static_cast<unsigned char>(number.front())))
        return Result::Success;
    if (port != nullptr)
        *port = leadingNumber(number);
    return Result::Success;
}

std::uint16_t CScanUtility::getInfoWinXPPort(std::string& hubInstance, std::string& edgeportDevice,
                                             std::string& edgeportInstance)
{
    const std::string pattern = deviceId("Vid_0%X&Pid_0%X");
    const auto list = platform::reg::openKey(kEdgeSerEnum);
    if (!list)
        return Result::RegistryEntryMissing;
    const auto countValue = list->dword("Count");
    if (!countValue)
        return Result::RegistryEntryMissing;

    std::uint16_t result = Result::Success;
    // Values "0" to Count - 1 are read. A Count above the number of values the key holds
    // means some of them are missing, which is the same 324 as an unreadable one; the scan
    // then stops after as many names as there are values instead of counting up to a
    // Count that may be four billion.
    std::size_t count = *countValue;
    if (count > list->values().size()) {
        result = Result::RegistryEntryMissing;
        count = list->values().size();
    }
    bool usbFound = false;
    bool edgeportFound = false;
    std::size_t i = 0;
    while (i < count && !edgeportFound) {
        // Values are named by their index ('0', '1', …), each holding an instance path split into
        // its backslash-separated parts.
        const std::optional<std::string> path = readText(*list, std::to_string(i), kMaxInstancePath);
        ++i;
        if (!path) {
            result = Result::RegistryEntryMissing;
            continue;
        }
        const std::vector<std::string> parts = split(*path, '\\');
        // Pass one looks for a path whose second part is the device id and keeps its third part as
        // the hub instance. Resetting i to 0 makes pass two rescan every entry, including those
        // before the match, for an EdgeSer path naming that instance.
        if (!usbFound) {
            if (parts.size() >= 3 && parts[1] == pattern) {
                hubInstance = parts[2];
                usbFound = true;
                i = 0;
            }
            continue;
        }
        if (parts.size() >= 2 && parts[0] == "EdgeSer" && parts[1] == hubInstance) {
            // edgeportDevice always equals hubInstance here; the instance is empty when the path
            // has only two parts.
            edgeportDevice = parts[1];
            edgeportInstance = parts.size() >= 3 ? parts[2] : std::string();
            edgeportFound = true;
        }
    }
    // One unreadable entry makes the result RegistryEntryMissing even when the link was found and
    // the outputs were filled. Finding nothing is not an error: the result stays Success with
    // empty outputs.
    return result;
}

std::uint16_t CScanUtility::searchWinXPVirtualPort(int* port)
{
    std::string hubInstance;
    std::string edgeportDevice;
    std::string edgeportInstance;
    const std::uint16_t result = getInfoWinXPPort(hubInstance, edgeportDevice, edgeportInstance);
    // The instance is logged before the result is checked, so a failed or empty search still logs
    // it. A file-only entry leaves its line open, and the lone newline closes it.
    writeAppLog(0, SEV_INFORMATION, msg::UsbSerialInstance(edgeportInstance.c_str()), LOG_FILE_ONLY);
    writeAppSameLog(0, "\n");
    if (result != Result::Success)
        return result;

    const std::string deviceKey = std::string(kEdgeSerDevices) + "\\" + edgeportDevice + "\\" + edgeportInstance;
    const auto device = platform::reg::openKey(deviceKey);
    if (!device)
        return Result::RegistryEntryMissing;
    const std::optional<std::string> compatible = device->text("CompatibleIDs");
    if (!compatible)
        return Result::RegistryEntryMissing;
    const std::vector<std::string> parts = split(*compatible, '\\');
    // The second part of CompatibleIDs must name the same hub instance, which ties this device key
    // back to the USB device found in the list.
    if (parts.size() < 2 || parts[1] != hubInstance)
        return Result::RegistryEntryMissing;

    const auto parameters = platform::reg::openKey(deviceKey + "\\Device Parameters");
    if (!parameters)
        return Result::RegistryEntryMissing;
    const std::optional<std::string> portName = parameters->text("PortName");
    if (!portName)
        return Result::RegistryEntryMissing;
    // 'COM4' gives 4; a PortName with no digits after its first three characters gives 0, which is
    // still stored and logged.
    const int number = numberAfterCom(*portName);
    if (port != nullptr)
        *port = number;
    writeAppLog(0, SEV_INFORMATION, msg::UsbLinkOnComPort(number), LOG_FILE_ONLY);
    writeAppSameLog(0, "\n");
    return Result::Success;
}

std::uint16_t CScanUtility::searchWin98VirtualPort(int* port)
{
    const auto devices = platform::reg::openKey(kWin98Devices);
    if (!devices)
        return Result::RegistryEntryMissing;
    for (const std::string& name : devices->subkeyNames()) {
        const auto device = platform::reg::openKey(std::string(kWin98Devices) + "\\" + name);
        if (!device)
            continue;
        // Only subkeys with a binary UsbAddr of at most eight bytes that are not all zero are
        // candidates; an empty value counts as all zero and is passed over.
        const platform::reg::Value* address = device->value("UsbAddr");
        if (address == nullptr || address->type != platform::reg::ValueType::Binary ||
            address->bytes.size() > kUsbAddrBytes ||
            std::all_of(address->bytes.begin(), address->bytes.end(), [](std::uint8_t b) { return b == 0; }))
            continue;
        const std::optional<std::string> portName = readText(*device, "PortName", kMaxDeviceText);
        const std::optional<std::string> description = readText(*device, "DeviceDesc", kMaxDeviceText);
        // A candidate that lacks PortName or DeviceDesc, or has either over 256 characters, ends
        // the whole search with RegistryEntryMissing instead of moving on to the next subkey.
        if (!portName || !description)
            return Result::RegistryEntryMissing;
        // Only the first 14 characters are compared, without regard to case: with PortName 'COM5'
        // the expected '(COM5) Scanner' is exactly 14 long, while with 'COM12' the comparison
        // stops at '(COM12) Scanne'.
        const std::string expected = "(" + *portName + ") Scanner";
        constexpr std::size_t kCompared = 14;
        const std::string_view left = std::string_view(*description).substr(0, kCompared);
        const std::string_view right = std::string_view(expected).substr(0, kCompared);
        if (equalNoCase(left, right)) {
            if (port != nullptr)
                *port = numberAfterCom(*portName);
            return Result::Success;
        }
    }
    return Result::RegistryEntryMissing;
}
