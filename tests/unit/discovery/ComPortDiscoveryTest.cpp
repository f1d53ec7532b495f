// COM port discovery: the operating system generation, the serial port map and the three
// searches for the scanner's USB-serial port, each against a registry store laid out in
// the test's own prefix.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>

#include "support/TempPrefix.h"
#include "engine/config/ConfigParam.h"
#include "engine/util/ScanUtility.h"

namespace fs = std::filesystem;

namespace {

// Section-header prefix shared by the store texts below; callers append the key path and the
// closing bracket.
constexpr char kHklm[] = "[HKEY_LOCAL_MACHINE\\";

// A store text that reports the given version.
std::string osVersion(unsigned platformId, unsigned major, unsigned minor)
{
    char text[256];
    // Each value is written as a REGEDIT4 dword of eight hex digits. For example, osVersion(2, 5,
    // 1) writes PlatformId 00000002, MajorVersion 00000005 and MinorVersion 00000001, which fits
    // well inside the 256-byte buffer.
    std::snprintf(text, sizeof text,
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QLXKV\\OsVersion]\n\"PlatformId\"=dword:%08x\n"
                  "\"MajorVersion\"=dword:%08x\n\"MinorVersion\"=dword:%08x\n\n",
                  platformId, major, minor);
    return text;
}
// The generation test below maps these three store texts to OS_WIN98, OS_WINNT and OS_WINXP.
const std::string kWin98 = osVersion(1, 4, 10);
const std::string kWinNt4 = osVersion(2, 4, 0);
const std::string kWinXp = osVersion(2, 5, 1);

// The live USB-serial keys are hidden so that a maker device on the test machine cannot
// answer in place of the fixture.
const std::string kNoLiveDriverKeys = "[-HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\EdgeSer]\n"
                                      "[-HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\EdgeSer]\n\n";

class Discovery : public ::testing::Test {
protected:
    Discovery() : prefix_(true)
    {
        for (const char* file : {"kvmsgs.xml", "kvmsgs.xsd"})
            fs::copy_file(std::string(QLXKV_DATA_DIR) + "/" + file, prefix_.path(file));
        // The config is set up before the CScanUtility that keeps its address is constructed.
        config_.getMiscParam()->setLanguage("ENU");
        utility_ = std::make_unique<CScanUtility>(&config_);
    }

    // Replaces system.reg as a whole with a REGEDIT4 header plus the given body, so each call sees
    // only what that body lists. store("") leaves a store with no keys.
    void store(const std::string& body) { prefix_.write("system.reg", "REGEDIT4\n\n" + body); }

    // Concatenates every .log file in the prefix folder, in directory order, so a check can search
    // the logs without knowing their names.
    std::string logText() const
    {
        std::string text;
        for (const auto& e : fs::directory_iterator(prefix_.dir())) {
            if (e.path().extension() == ".log")
                text += prefix_.read(e.path().filename().string());
        }
        return text;
    }
    // Records a failure naming the id when getMessage does not return 0, and returns whatever text
    // getMessage left.
    std::string message(std::uint16_t id)
    {
        std::string text;
        EXPECT_EQ(utility_->getMessage(id, text), 0) << id;
        return text;
    }

    // Member order matters: prefix_ is built first and destroyed last, and utility_ is destroyed
    // before the config_ it points to.
    TempPrefix prefix_;
    CConfigParam config_;
    std::unique_ptr<CScanUtility> utility_;
};

} // namespace

TEST_F(Discovery, OperatingSystemGeneration)
{
    struct Case {
        unsigned platformId, major, minor;
        OS_VERSION os;
    };
    // Platform 0 with 3.1 gives OS_WIN32S. Platform 1 needs major 4 with minor 0, 10 or 90.
    // Platform 2 takes major 3 or 4 as OS_WINNT, and major 5 with minor 0, 1 or 2. Every other
    // combination, including platform 3, is OS_UNKNOWN.
    const Case cases[] = {
        {0, 3, 1, OS_WIN32S},  {1, 4, 0, OS_WIN95},   {1, 4, 10, OS_WIN98},  {1, 4, 90, OS_WINME},
        {1, 4, 3, OS_UNKNOWN}, {1, 5, 0, OS_UNKNOWN}, {2, 3, 51, OS_WINNT},  {2, 4, 0, OS_WINNT},
        {2, 5, 0, OS_WIN2000}, {2, 5, 1, OS_WINXP},   {2, 5, 2, OS_WIN2003}, {2, 5, 3, OS_UNKNOWN},
        {2, 6, 0, OS_UNKNOWN}, {3, 5, 1, OS_UNKNOWN},
    };
    for (const Case& c : cases) {
        store(osVersion(c.platformId, c.major, c.minor));
        EXPECT_EQ(utility_->determineOs(), c.os) << c.platformId << " " << c.major << "." << c.minor;
    }
    // An empty store has no version key, so the result comes from the platform itself.
    store("");
    EXPECT_EQ(utility_->determineOs(), OS_WINXP) << "the platform's own version";
    // A key holding PlatformId but no major or minor value gives OS_UNKNOWN rather than the
    // platform fallback.
    store("[HKEY_LOCAL_MACHINE\\SOFTWARE\\QLXKV\\OsVersion]\n\"PlatformId\"=dword:00000002\n");
    EXPECT_EQ(utility_->determineOs(), OS_UNKNOWN) << "a version that cannot be read";
}

TEST_F(Discovery, SerialPortMapByNamesOnWin98AndByDataOtherwise)
{
    // The map has four entries: a COM name as the value name, a COM name as the data, data that is
    // no COM name, and a dword. Per the cases, the Win98 store reads COM3 from the value name,
    // while XP and NT read COM12 from the string data. Entries that give no port leave 0 in their
    // slot.
    const std::string map = std::string(kHklm) + "HARDWARE\\DEVICEMAP\\SERIALCOMM]\n"
                                                 "\"COM3\"=\"Serial0\"\n"
                                                 "\"\\\\Device\\\\Serial1\"=\"COM12\"\n"
                                                 "\"\\\\Device\\\\Other\"=\"LPT1\"\n"
                                                 "\"COMX\"=dword:00000001\n";
    struct Case {
        const std::string& os;
        std::vector<int> ports;
    };
    const Case cases[] = {
        {kWin98, {3, 0, 0, 0}},
        {kWinXp, {0, 12, 0, 0}},
        {kWinNt4, {0, 12, 0, 0}},
    };
    for (const Case& c : cases) {
        store(c.os + map);
        int ports[CScanUtility::kMaxComPorts] = {};
        int count = 0;
        ASSERT_EQ(utility_->getComPorts(ports, &count), 0);
        EXPECT_EQ(count, 4) << "entries that are no COM port still count";
        EXPECT_EQ(std::vector<int>(ports, ports + 4), c.ports);
        // The slot after the four entries stays 0, so nothing is written past the count.
        EXPECT_EQ(ports[4], 0);
    }
}

TEST_F(Discovery, StoreWithTwoPortsGivesTwo)
{
    // Because a stored map exists, the dosdevices link com9 made below is not added; only the
    // map's two ports are reported.
    store(std::string(kHklm) + "HARDWARE\\DEVICEMAP\\SERIALCOMM]\n"
                               "\"\\\\Device\\\\Serial0\"=\"COM1\"\n\"\\\\Device\\\\Serial1\"=\"COM2\"\n");
    fs::create_directories(prefix_.path("dosdevices"));
    fs::create_symlink("/dev/null", prefix_.path("dosdevices/com9"));
    int ports[CScanUtility::kMaxComPorts] = {};
    int count = 0;
    ASSERT_EQ(utility_->getComPorts(ports, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ports[0], 1);
    EXPECT_EQ(ports[1], 2);
}

TEST_F(Discovery, WithoutAStoredMapTheLinksAndTheRealPortsAreCounted)
{
    // The machine's real serial ports, counted here from sysfs by the listing rule: a tty
    // with a device behind it, not a placeholder UART of type 0, with a COM number.
    // The kernel's active console is no scanner port and is not counted.
    int realPorts = 0;
    std::string consoles;
    std::getline(std::ifstream("/sys/class/tty/console/active"), consoles);
    // The active consoles are padded with spaces so each name matches only as a whole word;
    // without the padding, ttyS1 would match inside ttyS10.
    consoles = " " + consoles + " ";
    if (fs::exists("/sys/class/tty")) {
        for (const auto& e : fs::directory_iterator("/sys/class/tty")) {
            const std::string name = e.path().filename().string();
            // A tty with no device link, or one that is an active console, is not counted.
            if (!fs::exists(e.path() / "device") || consoles.find(" " + name + " ") != std::string::npos)
                continue;
            std::string type;
            // A missing type file leaves type empty, which is not "0", so such a port still
            // counts.
            std::ifstream(e.path() / "type") >> type;
            if (type == "0")
                continue;
            for (const char* prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
                const std::string p = prefix;
                // Only one or two digits may follow the prefix, and their number must be under 32.
                // For example, ttyUSB3 counts, while ttyS40 and ttyACM123 do not.
                if (name.rfind(p, 0) == 0 && name.size() > p.size() && name.size() <= p.size() + 2 &&
                    std::stoi(name.substr(p.size())) < 32)
                    ++realPorts;
            }
        }
    }
    // No store is written in this test, so the three links com201 to com203 plus the real ports
    // make up the count. The number 202 must appear exactly once in the result.
    fs::create_directories(prefix_.path("dosdevices"));
    for (const char* link : {"com201", "com202", "com203"})
        fs::create_symlink("/dev/null", prefix_.path(std::string("dosdevices/") + link));
    int ports[CScanUtility::kMaxComPorts] = {};
    int count = 0;
    ASSERT_EQ(utility_->getComPorts(ports, &count), 0);
    EXPECT_EQ(count, 3 + realPorts);
    EXPECT_EQ(std::count(ports, ports + count, 202), 1);
}

TEST_F(Discovery, MapLongerThanTheCallersArrayIsCutThere)
{
    std::string map = std::string(kHklm) + "HARDWARE\\DEVICEMAP\\SERIALCOMM]\n";
    // Sixty map entries, COM1 to COM60, are offered to an array of kMaxComPorts slots.
    for (int i = 1; i <= 60; ++i)
        map += "\"\\\\Device\\\\Serial" + std::to_string(i) + "\"=\"COM" + std::to_string(i) + "\"\n";
    store(map);
    int ports[CScanUtility::kMaxComPorts + 1] = {};
    ports[CScanUtility::kMaxComPorts] = -7; // a guard just past the array the caller gives
    int count = 0;
    ASSERT_EQ(utility_->getComPorts(ports, &count), 0);
    // The count of 50, with ports[49] holding 50, shows the first fifty entries are kept in order.
    // The guard at index kMaxComPorts must keep its -7, so nothing is written past the caller's
    // array.
    EXPECT_EQ(count, 50);
    EXPECT_EQ(ports[49], 50);
    EXPECT_EQ(ports[CScanUtility::kMaxComPorts], -7);
}

TEST_F(Discovery, MissingSerialPortMapGives65)
{
    // The "[-...]" header deletes the SERIALCOMM key. getComPorts then returns 65 and leaves count
    // at its sentinel -1.
    store("[-HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n");
    int ports[CScanUtility::kMaxComPorts] = {};
    int count = -1;
    EXPECT_EQ(utility_->getComPorts(ports, &count), 65);
    EXPECT_EQ(count, -1);
}

TEST_F(Discovery, UnsupportedVersionsAreRefusedWith68AndTheirMessage)
{
    struct Case {
        std::string os;
        std::uint16_t messageId;
    };
    // From the generation table, these versions are OS_WIN95, OS_WINME, OS_WIN2003 and OS_WIN32S,
    // each refused with message 91, and the OS_UNKNOWN 6.0, refused with message 92.
    const Case cases[] = {
        {osVersion(1, 4, 0), 91}, {osVersion(1, 4, 90), 91}, {osVersion(2, 5, 2), 91},
        {osVersion(0, 3, 1), 91}, {osVersion(2, 6, 0), 92},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.os);
        // Old logs are removed and a fresh utility is built in each round, so the message count
        // below covers only this round's two calls.
        for (const auto& e : fs::directory_iterator(prefix_.dir())) {
            if (e.path().extension() == ".log")
                fs::remove(e.path());
        }
        utility_ = std::make_unique<CScanUtility>(&config_);
        store(c.os);
        int ports[CScanUtility::kMaxComPorts] = {};
        int count = 0;
        int port = 77;
        EXPECT_EQ(utility_->getComPorts(ports, &count), 68);
        EXPECT_EQ(utility_->getVirtualPort(&port), 68);
        // A refused getVirtualPort leaves the caller's port untouched.
        EXPECT_EQ(port, 77);
        const std::string log = logText();
        const std::string text = message(c.messageId);
        ASSERT_FALSE(text.empty());
        std::size_t seen = 0;
        // Counts every occurrence by restarting the search one past each hit. Two are expected,
        // matching the two refused calls.
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++seen;
        EXPECT_EQ(seen, 2U) << log;
        EXPECT_NE(log.find("ERROR"), std::string::npos);
    }
}

namespace {

// Builds an XP store: the driver's Enum key with Count and numbered entries, then the device's
// CompatibleIDs and its Device Parameters. An empty string in enumValues leaves that index
// unwritten, which makes it unreadable. Count is written as given and need not match the number of
// entries.
std::string xpLayout(const std::vector<std::string>& enumValues, unsigned count, const std::string& compatible,
                     const char* portName)
{
    std::string s = kNoLiveDriverKeys + kWinXp;
    s += std::string(kHklm) + "System\\CurrentControlSet\\Services\\EdgeSer\\Enum]\n";
    char line[64];
    std::snprintf(line, sizeof line, "\"Count\"=dword:%08x\n", count);
    s += line;
    for (std::size_t i = 0; i < enumValues.size(); ++i) {
        if (!enumValues[i].empty())
            s += "\"" + std::to_string(i) + "\"=\"" + enumValues[i] + "\"\n";
    }
    s += "\n";
    s += std::string(kHklm) + "System\\CurrentControlSet\\Enum\\EdgeSer\\HUB_A7\\0002]\n";
    // CompatibleIDs is a hex(7) multi-string: each character becomes a two-digit hex byte, then
    // 00,00 ends both the string and the list.
    s += "\"CompatibleIDs\"=hex(7):" ;
    std::string bytes;
    for (char ch : compatible) {
        std::snprintf(line, sizeof line, "%02x,", static_cast<unsigned char>(ch));
        bytes += line;
    }
    s += bytes + "00,00\n\n";
    s += std::string(kHklm) + "System\\CurrentControlSet\\Enum\\EdgeSer\\HUB_A7\\0002\\Device Parameters]\n";
    // A null portName leaves the Device Parameters key without a PortName value.
    if (portName != nullptr)
        s += std::string("\"PortName\"=\"") + portName + "\"\n";
    return s;
}

// These strings go inside quoted REGEDIT4 values, so each backslash appears doubled in the file
// text and is read back as one.
const char* kOurDevice = "USB\\\\Vid_0E1B&Pid_0402\\\\HUB_A7";
const char* kOtherDevice = "USB\\\\Vid_0999&Pid_0001\\\\OTHER";
const char* kOurEdgeport = "EdgeSer\\\\HUB_A7\\\\0002";
const char* kOtherEdgeport = "EdgeSer\\\\OTHER\\\\0000";

} // namespace

TEST_F(Discovery, XpSearchFindsTheScannersPort)
{
    struct Case {
        const char* what;
        std::string layout;
        std::uint16_t result;
        int port;
    };
    // Entry order does not matter. An unreadable index before both entries are found (a gap, or a
    // value of 101 characters) ends the search with 324, but one after both are found does not. A
    // Count beyond the entries, another device, another hub's CompatibleIDs and a missing PortName
    // also give 324.
    const Case cases[] = {
        {"device first", xpLayout({kOtherDevice, kOurDevice, kOtherEdgeport, kOurEdgeport}, 4, "EdgeSer\\HUB_A7", "COM7"), 0, 7},
        {"Edgeport entry listed before the device", xpLayout({kOurEdgeport, kOtherEdgeport, kOurDevice}, 3, "EdgeSer\\HUB_A7", "COM12"), 0, 12},
        {"an unreadable entry before the found ones", xpLayout({"", kOurDevice, kOurEdgeport}, 3, "EdgeSer\\HUB_A7", "COM7"), 324, -1},
        {"an unreadable entry after both were found", xpLayout({kOurDevice, kOurEdgeport, ""}, 3, "EdgeSer\\HUB_A7", "COM7"), 0, 7},
        {"an entry too long to read", xpLayout({std::string(101, 'x'), kOurDevice, kOurEdgeport}, 3, "EdgeSer\\HUB_A7", "COM7"), 324, -1},
        {"Count beyond the entries", xpLayout({kOurDevice, kOurEdgeport}, 0xFFFFFFFF, "EdgeSer\\HUB_A7", "COM7"), 324, -1},
        {"device not listed", xpLayout({kOtherDevice, kOtherEdgeport}, 2, "EdgeSer\\HUB_A7", "COM7"), 324, -1},
        {"compatible id of another hub", xpLayout({kOurDevice, kOurEdgeport}, 2, "EdgeSer\\HUB_B1", "COM7"), 324, -1},
        {"no port name", xpLayout({kOurDevice, kOurEdgeport}, 2, "EdgeSer\\HUB_A7", nullptr), 324, -1},
        {"no list at all", kNoLiveDriverKeys + kWinXp, 324, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(c.layout);
        int port = -1;
        EXPECT_EQ(utility_->getVirtualPort(&port), c.result);
        EXPECT_EQ(port, c.port);
    }
    // The first layout is searched once more. The log, which also keeps the earlier rounds, must
    // then hold the instance 0002 and COM7.
    store(cases[0].layout);
    int port = 0;
    ASSERT_EQ(utility_->getVirtualPort(&port), 0);
    const std::string log = logText();
    EXPECT_NE(log.find("USB-serial device instance: 0002"), std::string::npos) << log;
    EXPECT_NE(log.find("COM7"), std::string::npos) << log;
}

namespace {

// Builds an NT store: a decoy hub key with another serial number, the scanner's hub key hubKey
// with its Serial Number, the driver key with ComMappingBasedOnUSBPort, and the driver's
// Parameters subkey setupKey with ComSetup. Each null argument leaves its part out; an empty
// mapping keeps the driver key but drops the value.
std::string ntLayout(const char* hubKey, const char* serial, const char* mapping, const char* setupKey,
                     const char* comSetup)
{
    std::string s = kWinNt4;
    s += std::string(kHklm) + "System\\CurrentControlSet\\Services\\UsbHub\\Parameters\\VID0999_PID0001_Port1]\n"
                              "\"Serial Number\"=\"NOTOURS\"\n\n";
    if (hubKey != nullptr) {
        s += std::string(kHklm) + "System\\CurrentControlSet\\Services\\UsbHub\\Parameters\\" + hubKey + "]\n";
        if (serial != nullptr)
            s += std::string("\"Serial Number\"=\"") + serial + "\"\n";
        s += "\n";
    }
    if (mapping != nullptr) {
        s += std::string(kHklm) + "System\\CurrentControlSet\\Services\\EdgeSer]\n";
        if (*mapping != '\0')
            s += std::string("\"ComMappingBasedOnUSBPort\"=dword:") + mapping + "\n";
        s += "\n";
    }
    if (setupKey != nullptr) {
        s += std::string(kHklm) + "System\\CurrentControlSet\\Services\\EdgeSer\\Parameters\\" + setupKey + "]\n";
        if (comSetup != nullptr)
            s += std::string("\"ComSetup\"=\"") + comSetup + "\"\n";
    }
    return s;
}

} // namespace

TEST_F(Discovery, NtSearchMapsBySerialNumberOrByUsbPort)
{
    struct Case {
        const char* what;
        std::string layout;
        std::uint16_t result;
        int port;
    };
    // With mapping 0 the setup key is the serial number; with mapping 1 it is Port- plus a number,
    // pairing Port3 with Port-13 and pORT2 with Port-12. ComSetup may be a bare number or COMn. A
    // value too long for its field, a missing value or key, or a hub key without a port part still
    // return 0 but leave the port unset.
    const Case cases[] = {
        {"by serial number", ntLayout("VID0E1B_PID0402_Port3_Hub", "SN42", "00000000", "SN42", "5"), 0, 5},
        {"by USB port", ntLayout("VID0E1B_PID0402_Port3_Hub", "SN42", "00000001", "Port-13", "9"), 0, 9},
        {"port part in other case", ntLayout("VID0E1B_PID0402_pORT2", "SN42", "00000001", "Port-12", "COM4"), 0, 4},
        {"setting missing leaves the port", ntLayout("VID0E1B_PID0402_Port3", "SN42", "00000000", "SN42", nullptr), 0, -1},
        {"setting key missing leaves the port", ntLayout("VID0E1B_PID0402_Port3", "SN42", "00000000", nullptr, nullptr), 0, -1},
        {"setting too long for its field", ntLayout("VID0E1B_PID0402_Port3", "SN42", "00000000", "SN42", "COM12"), 0, -1},
        {"no port part in the name", ntLayout("VID0E1B_PID0402_Hub", "SN42", "00000001", "Port-13", "9"), 0, -1},
        {"device without a serial number", ntLayout("VID0E1B_PID0402_Port3", nullptr, "00000000", "SN42", "5"), 70, -1},
        {"device not on the hub", ntLayout(nullptr, nullptr, "00000000", "SN42", "5"), 70, -1},
        {"no mapping setting", ntLayout("VID0E1B_PID0402_Port3", "SN42", "", "SN42", "5"), 70, -1},
        {"no driver key", ntLayout("VID0E1B_PID0402_Port3", "SN42", nullptr, nullptr, nullptr), 324, -1},
        {"no hub parameters", kWinNt4, 324, -1},
    };
    // A missing serial number, hub key or mapping value gives 70; no driver key or no hub
    // parameters gives 324. The port starts at -1 each round, so -1 afterwards shows it was never
    // written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(c.layout);
        int port = -1;
        EXPECT_EQ(utility_->getVirtualPort(&port), c.result);
        EXPECT_EQ(port, c.port);
    }
}

namespace {

std::string win98Device(const char* name, const char* usbAddr, const char* portName, const char* description)
{
    // Builds one device key under EdgePort_4, with UsbAddr written as hex bytes. A null argument
    // leaves that value out, and several calls are concatenated to list the devices in key order.
    std::string s = std::string(kHklm) + "Enum\\IONetworks\\EdgePort_4\\" + name + "]\n";
    if (usbAddr != nullptr)
        s += std::string("\"UsbAddr\"=hex:") + usbAddr + "\n";
    if (portName != nullptr)
        s += std::string("\"PortName\"=\"") + portName + "\"\n";
    if (description != nullptr)
        s += std::string("\"DeviceDesc\"=\"") + description + "\"\n";
    return s + "\n";
}

} // namespace

TEST_F(Discovery, Win98SearchMatchesTheDeviceDescription)
{
    // Per the cases, the live address counts as attached, while the all-zero one is skipped, like
    // a missing UsbAddr.
    const char* live = "01,02,00,00,00,00,00,00";
    const char* zero = "00,00,00,00,00,00,00,00";
    struct Case {
        const char* what;
        std::string devices;
        std::uint16_t result;
        int port;
    };
    // The description is compared ignoring case over fourteen characters, so "(COM10) ScanneX"
    // still matches. A first device without a description gives 324 even though the second would
    // match.
    const Case cases[] = {
        {"match ignoring case", win98Device("0000", live, "COM4", "(com4) SCANNER USB link"), 0, 4},
        {"detached device skipped", win98Device("0000", zero, "COM2", "(COM2) Scanner") +
                                        win98Device("0001", live, "COM6", "(COM6) Scanner"), 0, 6},
        {"device without address skipped", win98Device("0000", nullptr, "COM2", "(COM2) Scanner") +
                                               win98Device("0001", live, "COM8", "(COM8) Scanner"), 0, 8},
        {"fourteen characters compared", win98Device("0000", live, "COM10", "(COM10) ScanneX"), 0, 10},
        {"another device", win98Device("0000", live, "COM4", "(COM4) Printer"), 324, -1},
        {"description missing", win98Device("0000", live, "COM4", nullptr) +
                                    win98Device("0001", live, "COM5", "(COM5) Scanner"), 324, -1},
        {"port name missing", win98Device("0000", live, nullptr, "(COM4) Scanner"), 324, -1},
        {"no attached device", win98Device("0000", zero, "COM4", "(COM4) Scanner"), 324, -1},
        {"no device key", "", 324, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(kWin98 + c.devices);
        int port = -1;
        EXPECT_EQ(utility_->getVirtualPort(&port), c.result);
        EXPECT_EQ(port, c.port);
    }
}

TEST_F(Discovery, ComPortsToolListsWhatTheDiscoverySees)
{
    // The store joins the XP layout for COM7 with a map of COM1 and COM7, and com7 is linked to
    // /dev/pts/99. The tool must list COM1 at /dev/ttyS0 and COM7 at its link.
    store(xpLayout({kOurDevice, kOurEdgeport}, 2, "EdgeSer\\HUB_A7", "COM7") + std::string(kHklm) +
          "HARDWARE\\DEVICEMAP\\SERIALCOMM]\n\"\\\\Device\\\\Serial0\"=\"COM1\"\n\"x\"=\"COM7\"\n");
    fs::create_directories(prefix_.path("dosdevices"));
    fs::create_symlink("/dev/pts/99", prefix_.path("dosdevices/com7"));
    fs::create_directories(prefix_.path("work"));
    // The tool runs from an empty work folder with stderr joined to stdout, so the output holds
    // every line and the folder can be checked for stray files afterwards.
    const std::string command = "cd '" + prefix_.path("work") + "' && " + COMPORTS_TOOL + " 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    const std::string lines[] = {
        "COM ports (2, discovery as on Windows XP):\n",
        "  COM1   /dev/ttyS0\n",
        "  COM7   " + prefix_.path("dosdevices/com7") + " -> /dev/pts/99\n",
        "Scanner USB-serial link: COM7 (for PORTTYPE QLX-USB set COMPORT=7 under [CURRENT COM])\n",
    };
    for (const std::string& line : lines)
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
    EXPECT_TRUE(fs::is_empty(prefix_.path("work"))) << "the tool logs into the prefix folder, not the working one";

    // A 6.0 store must make the tool exit with 68, the same code the refused discovery calls
    // return. The output is drained but not checked.
    store(osVersion(2, 6, 0));
    pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    }
    const int refused = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(refused) && WEXITSTATUS(refused) == 68);
}
