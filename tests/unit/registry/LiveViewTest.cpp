// The live part of the registry view, built from a sysfs laid out in a temporary folder and
// from COM port links.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TempPrefix.h"
#include "platform/registrylive.h"
#include "platform/usbdevices.h"
#include "support/Files.h"

namespace fs = std::filesystem;
namespace reg = platform::reg;

namespace {

// A sysfs with a real UART, a placeholder 8250 node, two maker USB-serial ttys (one with a
// serial number), a CDC-ACM tty of another vendor and a virtual console.
class FakeSysfs {
public:
    // ttyS0 and ttyS1 differ only in their device folder and in the type text ("4" and "0"), and
    // only ttyS0 is expected in the listing below.
    explicit FakeSysfs(const std::string& root) : root_(root)
    {
        tty("ttyS0", "devices/pnp0/00:00/00:00:0/00:00:0.0", "4");
        tty("ttyS1", "devices/platform/serial8250/tty/ttyS1", "0");
        usbDevice("devices/pci0/usb1", "1d6b", "0002", "");
        usbDevice("devices/pci0/usb1/1-1", "0e1b", "0402", "ABC\\123");
        tty("ttyUSB0", "devices/pci0/usb1/1-1/1-1:1.0/ttyUSB0", "");
        // The vendor id is written in upper case here and in lower case for 1-1; both are expected
        // to come out as 0x0E1B.
        usbDevice("devices/pci0/usb1/1-3", "0E1B", "0402", "");
        tty("ttyUSB1", "devices/pci0/usb1/1-3/1-3:1.0/ttyUSB1", "");
        usbDevice("devices/pci0/usb1/1-2", "1234", "5678", "");
        // ttyACM0's device link points at the interface folder itself, while the ttyUSB ones sit
        // one folder deeper; its usbPath is still expected to be "1-2".
        tty("ttyACM0", "devices/pci0/usb1/1-2/1-2:1.0", "");
        // tty0 gets a class folder but no device link.
        fs::create_directories(root_ + "/class/tty/tty0");
    }

private:
    // Creates the parent folders first and ends the text with a newline, the way sysfs attribute
    // files read.
    void put(const std::string& relative, const std::string& text)
    {
        fs::create_directories(fs::path(root_ + "/" + relative).parent_path());
        testsupport::writeFile(root_ + "/" + relative, text + "\n");
    }
    void usbDevice(const std::string& dir, const char* vid, const char* pid, const char* serial)
    {
        put(dir + "/idVendor", vid);
        put(dir + "/idProduct", pid);
        // The serial file is left out when empty, as for the root hub and 1-3.
        if (*serial != '\0')
            put(dir + "/serial", serial);
    }
public:
    // Public so a test can add a tty after construction; the device link is an absolute symlink to
    // the folder under root_.
    void tty(const std::string& name, const std::string& deviceDir, const char* type)
    {
        fs::create_directories(root_ + "/" + deviceDir);
        const std::string classDir = root_ + "/class/tty/" + name;
        fs::create_directories(classDir);
        fs::create_directory_symlink(root_ + "/" + deviceDir, classDir + "/device");
        if (*type != '\0')
            put("class/tty/" + name + "/type", type);
    }
    std::string root_;
};

// Looks the key up under HKEY_LOCAL_MACHINE and gives nullptr when either the key or the value is
// missing, so callers check before they dereference.
const reg::Value* find(const reg::Tree& tree, const std::string& key, const std::string& name)
{
    const reg::Tree::Node* node = tree.find("HKEY_LOCAL_MACHINE\\" + key);
    return node == nullptr ? nullptr : reg::Tree::findValue(*node, name);
}

} // namespace

TEST(SerialTtys, ListsDeviceBackedTtysWithTheirUsbIdentity)
{
    TempPrefix prefix;
    FakeSysfs sysfs(prefix.path("sys"));
    // The kernel's console on a serial line is no scanner, whatever else it looks like.
    sysfs.tty("ttyS2", "devices/pnp0/00:00/00:00:0/00:00:0.2", "4");
    fs::create_directories(prefix.path("sys/class/tty/console"));
    testsupport::writeFile(prefix.path("sys/class/tty/console/active"), "tty0 ttyS2\n");
    const auto ttys = platform::listSerialTtys(prefix.path("sys"));

    struct Want {
        const char* name;
        bool usb;
        std::uint16_t vid;
        std::uint16_t pid;
        const char* serial;
        const char* usbPath;
    };
    // Expected in name order, without ttyS1, ttyS2 and tty0; the USB serial keeps its backslash
    // and the hex ids are read as numbers.
    const Want want[] = {
        {"ttyACM0", true, 0x1234, 0x5678, "", "1-2"},
        {"ttyS0", false, 0, 0, "", ""},
        {"ttyUSB0", true, 0x0E1B, 0x0402, "ABC\\123", "1-1"},
        {"ttyUSB1", true, 0x0E1B, 0x0402, "", "1-3"},
    };
    ASSERT_EQ(ttys.size(), std::size(want)) << "ttyS1 has no UART and tty0 no device";
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(ttys[i].name, want[i].name);
        EXPECT_EQ(ttys[i].devicePath, std::string("/dev/") + want[i].name);
        EXPECT_EQ(ttys[i].usb, want[i].usb) << want[i].name;
        EXPECT_EQ(ttys[i].vendorId, want[i].vid) << want[i].name;
        EXPECT_EQ(ttys[i].productId, want[i].pid) << want[i].name;
        EXPECT_EQ(ttys[i].usbSerial, want[i].serial) << want[i].name;
        EXPECT_EQ(ttys[i].usbPath, want[i].usbPath) << want[i].name;
    }
}

TEST(LiveView, SerialPortMapListsLinksAndRealPortsOnce)
{
    TempPrefix prefix;
    FakeSysfs sysfs(prefix.path("sys"));
    reg::LiveSources sources;
    sources.ttys = platform::listSerialTtys(prefix.path("sys"));
    // com5 points at ttyUSB1, com1 takes the number of ttyS0, com250 dangles.
    sources.links = {{1, "/dev/pts/7"}, {5, "/dev/ttyUSB1"}, {250, ""}};
    sources.makerVendorId = 0x0E1B;
    sources.makerProductId = 0x0402;
    reg::Tree tree;
    reg::addLiveKeys(tree, sources);

    const reg::Tree::Node* map = tree.find("HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM");
    ASSERT_NE(map, nullptr);
    std::vector<std::pair<std::string, std::string>> got;
    for (const reg::Value& v : map->values)
        got.emplace_back(v.name, v.text);
    // Links come first in number order, then the real ports that no link reaches; ttyUSB1 shows up
    // only as com5, and com250 is listed although its target is empty.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"\\DosDevices\\com1", "COM1"},     {"\\DosDevices\\com5", "COM5"},
        {"\\DosDevices\\com250", "COM250"}, {"\\Device\\ttyACM0", "COM65"},
        {"\\Device\\ttyUSB0", "COM33"},
    };
    EXPECT_EQ(got, want);
}

TEST(LiveView, MakerUsbTtysGetTheUsbSerialDriverKeys)
{
    TempPrefix prefix;
    FakeSysfs sysfs(prefix.path("sys"));
    reg::LiveSources sources;
    sources.ttys = platform::listSerialTtys(prefix.path("sys"));
    sources.links = {{5, "/dev/ttyUSB1"}};
    sources.makerVendorId = 0x0E1B;
    sources.makerProductId = 0x0402;
    reg::Tree tree;
    reg::addLiveKeys(tree, sources);

    const std::string list = "SYSTEM\\CurrentControlSet\\Services\\EdgeSer\\Enum";
    ASSERT_NE(find(tree, list, "Count"), nullptr);
    // Count 4 means two entries per maker tty: a USB path and a driver path. The backslash of the
    // serial "ABC\123" becomes '_', and ttyUSB1, which has no serial, is named "usb-" plus its
    // usbPath "1-3".
    EXPECT_EQ(find(tree, list, "Count")->dword, 4U);
    const char* paths[] = {"USB\\Vid_0E1B&Pid_0402\\ABC_123", "EdgeSer\\ABC_123\\ttyUSB0",
                           "USB\\Vid_0E1B&Pid_0402\\usb-1-3", "EdgeSer\\usb-1-3\\ttyUSB1"};
    for (std::size_t i = 0; i < std::size(paths); ++i) {
        const reg::Value* v = find(tree, list, std::to_string(i));
        ASSERT_NE(v, nullptr) << i;
        EXPECT_EQ(v->text, paths[i]);
    }

    struct Port {
        const char* key;
        const char* compatible;
        const char* portName;
    };
    // ttyUSB0's PortName is COM33, the same number it gets in the port map, while ttyUSB1 takes
    // COM5 from the link that points at it.
    const Port ports[] = {
        {"SYSTEM\\CurrentControlSet\\Enum\\EdgeSer\\ABC_123\\ttyUSB0", "EdgeSer\\ABC_123", "COM33"},
        {"SYSTEM\\CurrentControlSet\\Enum\\EdgeSer\\usb-1-3\\ttyUSB1", "EdgeSer\\usb-1-3", "COM5"},
    };
    for (const Port& p : ports) {
        const reg::Value* compatible = find(tree, p.key, "CompatibleIDs");
        ASSERT_NE(compatible, nullptr) << p.key;
        EXPECT_EQ(compatible->type, reg::ValueType::MultiString);
        EXPECT_EQ(compatible->strings, std::vector<std::string>{p.compatible});
        const reg::Value* name = find(tree, std::string(p.key) + "\\Device Parameters", "PortName");
        ASSERT_NE(name, nullptr) << p.key;
        EXPECT_EQ(name->text, p.portName);
    }
    EXPECT_EQ(tree.find("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\EdgeSer\\usb-1-2"), nullptr)
        << "a tty of another vendor gets no driver keys";
}

TEST(LiveView, NoMakerDeviceMeansNoDriverKeys)
{
    reg::LiveSources sources;
    // The only tty is not USB, so no tty matches the maker ids and the Enum key is not created at
    // all, not created with a Count of 0.
    sources.ttys = {{"ttyS0", "/dev/ttyS0", false, 0, 0, "", ""}};
    sources.makerVendorId = 0x0E1B;
    sources.makerProductId = 0x0402;
    reg::Tree tree;
    reg::addLiveKeys(tree, sources);
    EXPECT_EQ(tree.find("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\EdgeSer\\Enum"), nullptr);
}
