// CWinUsbPortHandler against scripted HID devices: which device it opens, what it learns
// from the report descriptor, the reports it writes and what it delivers of the reports it
// reads, and its refusals and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "maker/MakerIds.h"
#include "ports/usbhid/WinUsbPortHandler.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedHidDevice.h"
#include "support/TempDir.h"

using testsupport::ScriptedHidDevice;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint16_t kDefaultPid = maker::kUsbHidDefaultProductId;

class UsbPort : public ::testing::Test {
protected:
    std::unique_ptr<ScriptedHidDevice> device(const std::string& name, std::uint16_t vid = maker::kUsbVendorId,
                                              std::uint16_t pid = kDefaultPid,
                                              Bytes descriptor = ScriptedHidDevice::scannerDescriptor())
    {
        return std::make_unique<ScriptedHidDevice>(prefix, name, vid, pid, std::move(descriptor));
    }

    testsupport::TempDir temp{"usbport"};
    std::string prefix = temp.str();
    testsupport::ScopedEnv prefixVariable{"QLXKV_PREFIX", prefix};
    CUsbParam scanner; // the maker's ids and the point-of-sale collection
    CWinUsbPortHandler handler;
    unsigned long osError = 0;
};

TEST(UsbParamDefaults, MakerIdsAndThePointOfSaleCollection)
{
    const CUsbParam param;
    EXPECT_EQ(param.getVendorID(), maker::kUsbVendorId);
    EXPECT_EQ(param.getProductID(), kDefaultPid);
    EXPECT_EQ(param.getUsagePage(), 0xFF45u);
    EXPECT_EQ(param.getUsage(), 0x4A00u);
    CUsbParam copy(1, 2, 3, 4);
    copy = param;
    EXPECT_EQ(copy.getProductID(), kDefaultPid);
    EXPECT_EQ(copy.getUsage(), 0x4A00u);
}

TEST_F(UsbPort, OpensTheScannerAndLearnsItsReportsFromTheDescriptor)
{
    auto scannerDevice = device("scanner");
    ASSERT_TRUE(handler.CheckFunctions()) << "the stand-in HID library is not on the library path";
    EXPECT_EQ(handler.openConn(&scanner), 0);
    EXPECT_TRUE(handler.isOpen());
    EXPECT_EQ(handler.getMaxOutputLength(), 65u);
    EXPECT_EQ(handler.getInputReportLength(), 65u);
    EXPECT_EQ(handler.getReportId(platform::HidReportType::Input), 2);
    EXPECT_EQ(handler.getReportId(platform::HidReportType::Output), 4);
    EXPECT_EQ(handler.getReportId(platform::HidReportType::Feature), 0);
    EXPECT_EQ(handler.closeConn(), 0);
    EXPECT_FALSE(handler.isOpen());
    EXPECT_EQ(handler.getMaxOutputLength(), 0u);
}

TEST_F(UsbPort, NoDeviceNoConnection)
{
    EXPECT_EQ(handler.openConn(&scanner), 1);
    EXPECT_FALSE(handler.isOpen());
    EXPECT_EQ(handler.getMaxOutputLength(), 0u);
}

struct SearchCase {
    std::string name;
    // Devices in listing order: name, vendor, product, usage page, usage. A vendor of 0
    // stands for the scanner's interface, listed but gone before it can be opened.
    struct Listed {
        const char* name;
        std::uint16_t vid, pid, usagePage, usage;
    };
    std::vector<Listed> devices;
    int opened;                     // index of the device opened, -1 none
    std::uint16_t productIdAfter;   // what the handler looks for afterwards
};

void PrintTo(const SearchCase& c, std::ostream* out)
{
    *out << c.name;
}

class UsbPortSearch : public UsbPort, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(UsbPortSearch, OpensTheRightDevice)
{
    const SearchCase& c = GetParam();
    std::vector<std::unique_ptr<ScriptedHidDevice>> devices;
    for (const auto& d : c.devices) {
        devices.push_back(device(d.name, d.vid == 0 ? maker::kUsbVendorId : d.vid, d.pid,
                                 ScriptedHidDevice::scannerDescriptor(d.usagePage, d.usage)));
        if (d.vid == 0)
            devices.back()->goAwayAfterDescribing();
    }
    EXPECT_EQ(handler.openConn(&scanner), c.opened >= 0 ? 0 : 1);
    EXPECT_EQ(handler.isOpen(), c.opened >= 0);
    EXPECT_EQ(handler.getProductID(), c.productIdAfter);
    if (c.opened < 0)
        return;
    const unsigned char message[3] = {0x35, 0x1D, 0x01};
    ASSERT_EQ(handler.sendMsg(message, 3, 3000, &osError), 0);
    devices[static_cast<std::size_t>(c.opened)]->waitForRequests(1);
    for (std::size_t i = 0; i < devices.size(); ++i)
        EXPECT_EQ(devices[i]->requestCount(), static_cast<int>(i) == c.opened ? 1u : 0u) << c.devices[i].name;
}

constexpr std::uint16_t kVid = maker::kUsbVendorId;
const std::uint16_t kModelPid = maker::kUsbHidModelProductIds[1];

INSTANTIATE_TEST_SUITE_P(
    Devices, UsbPortSearch,
    ::testing::Values(
        SearchCase{"TheScanner", {{"a", kVid, kDefaultPid, 0xFF45, 0x4A00}}, 0, kDefaultPid},
        SearchCase{"OtherProductId", {{"a", kVid, 0x0555, 0xFF45, 0x4A00}}, -1, kDefaultPid},
        // A scanner that reports its model's product id is the one, and that id is looked
        // for from then on.
        SearchCase{"ModelProductIdAdopted", {{"a", kVid, kModelPid, 0xFF45, 0x4A00}}, 0, kModelPid},
        // Another maker's device with the same product id neither opens nor changes what
        // is looked for.
        SearchCase{"OtherVendorWithAModelId",
                   {{"a", 0x1234, kModelPid, 0xFF45, 0x4A00}, {"b", kVid, kDefaultPid, 0xFF45, 0x4A00}}, 1,
                   kDefaultPid},
        SearchCase{"OtherUsagePageSkipped",
                   {{"a", kVid, kDefaultPid, 0xFF00, 0x4A00}, {"b", kVid, kDefaultPid, 0xFF45, 0x4A00}}, 1,
                   kDefaultPid},
        SearchCase{"OtherUsage", {{"a", kVid, kDefaultPid, 0xFF45, 0x4B00}}, -1, kDefaultPid},
        // An interface that cannot be opened does not end the search.
        SearchCase{"UnopenableInterfaceBeforeIt",
                   {{"a", 0, kDefaultPid, 0xFF45, 0x4A00}, {"b", kVid, kDefaultPid, 0xFF45, 0x4A00}}, 1, kDefaultPid}),
    [](const ::testing::TestParamInfo<SearchCase>& p) { return p.param.name; });

TEST_F(UsbPort, WritesOneWholeOutputReport)
{
    auto scannerDevice = device("scanner");
    const unsigned char message[3] = {0x35, 0x1D, 0x00};
    EXPECT_EQ(handler.sendMsg(message, 3, 3000, &osError), 1) << "before opening";
    ASSERT_EQ(handler.openConn(&scanner), 0);
    EXPECT_EQ(handler.sendMsg(nullptr, 3, 3000, &osError), 1);
    const std::vector<unsigned char> tooLong(1024, 0x11);
    EXPECT_EQ(handler.sendMsg(tooLong.data(), 1024, 3000, &osError), 1);
    EXPECT_EQ(handler.sendMsg(message, 3, 3000, &osError), 0);

    // A 65-byte message: the report holds 64 of its bytes after the id.
    std::vector<unsigned char> full(65, 0xAB);
    full[64] = 0xEE;
    EXPECT_EQ(handler.sendMsg(full.data(), 65, 3000, &osError), 0);

    ASSERT_EQ(scannerDevice->waitForRequests(2), 2u);
    const std::vector<Bytes> reports = scannerDevice->requests();
    Bytes expected(65, 0);
    expected[0] = 0x04;
    expected[1] = 0x35;
    expected[2] = 0x1D;
    EXPECT_EQ(reports[0], expected);
    ASSERT_EQ(reports[1].size(), 65u);
    EXPECT_EQ(reports[1][0], 0x04);
    EXPECT_EQ(Bytes(reports[1].begin() + 1, reports[1].end()), Bytes(64, 0xAB));
    EXPECT_EQ(osError, 0u);
}

TEST_F(UsbPort, DeliversTheReplyFromReportByteTwo)
{
    auto scannerDevice = device("scanner");
    ASSERT_EQ(handler.openConn(&scanner), 0);
    Bytes report(65);
    for (std::size_t i = 0; i < report.size(); ++i)
        report[i] = static_cast<std::uint8_t>(0x80 + i);
    report[0] = 0x02;
    scannerDevice->answerReports({report});
    const unsigned char message[3] = {0x35, 0x1D, 0x02};
    ASSERT_EQ(handler.sendMsg(message, 3, 3000, &osError), 0);

    unsigned char reply[64];
    std::fill(std::begin(reply), std::end(reply), 0x55);
    EXPECT_EQ(handler.getReply(reply, 64, 2000, &osError), 0);
    for (std::size_t i = 0; i < 63; ++i)
        EXPECT_EQ(reply[i], report[i + 2]) << "reply byte " << i;
    // Report byte 65 lies past the report read: it reads as 0, not as stale buffer bytes.
    EXPECT_EQ(reply[63], 0);
}

TEST_F(UsbPort, ReadFailures)
{
    auto scannerDevice = device("scanner");
    unsigned char reply[64] = {};
    EXPECT_EQ(handler.getReply(reply, 64, 10, &osError), 1) << "before opening";
    ASSERT_EQ(handler.openConn(&scanner), 0);
    EXPECT_EQ(handler.getReply(nullptr, 64, 10, &osError), 1);

    // Nothing within the wait: 52 and the time-out as the error, after the whole wait.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(handler.getReply(reply, 64, 300, &osError), 52);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
    EXPECT_EQ(osError, static_cast<unsigned long>(ETIMEDOUT));

    const unsigned char message[3] = {0x35, 0x1D, 0x02};
    // A report with another report id, whole or short: 52.
    Bytes otherId(65, 0x50);
    otherId[0] = 0x07;
    const Bytes shortOtherId{0x07, 0x03, 0x10, 0x03, 0x08};
    for (const Bytes& bad : {otherId, shortOtherId}) {
        osError = 0;
        scannerDevice->answerReports({bad});
        ASSERT_EQ(handler.sendMsg(message, 3, 3000, &osError), 0);
        EXPECT_EQ(handler.getReply(reply, 64, 2000, &osError), 52);
        EXPECT_NE(osError, 0u);
    }

    // The device leaves the bus while open: reads fail, and opening again finds nothing.
    scannerDevice->unplug();
    EXPECT_EQ(handler.getReply(reply, 64, 500, &osError), 52);
    EXPECT_EQ(handler.openConn(&scanner), 1);
    EXPECT_FALSE(handler.isOpen());
}

// hidraw hands a report over at the length the device sent it: a short one of the input
// report id reads as the whole report with zeros after what came, never with the bytes of
// an earlier report.
TEST_F(UsbPort, ShortReportsOfTheInputIdAreZeroPadded)
{
    auto scannerDevice = device("scanner");
    ASSERT_EQ(handler.openConn(&scanner), 0);
    const unsigned char message[3] = {0x35, 0x1D, 0x02};
    const Bytes full(65, 0x77);
    Bytes fullReport = full;
    fullReport[0] = 0x02;
    struct ShortCase {
        Bytes report;
        Bytes delivered; // the first bytes of the reply; the rest must be 0
    };
    const ShortCase cases[] = {
        {{0x02, 0x03, 0x10, 0x03, 0x08}, {0x10, 0x03, 0x08}},
        {{0x02, 0x01}, {}},
        {{0x02}, {}},
    };
    for (const ShortCase& c : cases) {
        scannerDevice->answerReports({fullReport});
        ASSERT_EQ(handler.sendMsg(message, 3, 3000, &osError), 0);
        unsigned char reply[64];
        ASSERT_EQ(handler.getReply(reply, 64, 2000, &osError), 0);
        ASSERT_EQ(reply[0], 0x77);

        scannerDevice->answerReports({c.report});
        ASSERT_EQ(handler.sendMsg(message, 3, 3000, &osError), 0);
        std::fill(std::begin(reply), std::end(reply), 0x55);
        ASSERT_EQ(handler.getReply(reply, 64, 2000, &osError), 0) << c.report.size() << "-byte report";
        Bytes expected(64, 0);
        std::copy(c.delivered.begin(), c.delivered.end(), expected.begin());
        EXPECT_EQ(Bytes(std::begin(reply), std::end(reply)), expected) << c.report.size() << "-byte report";
    }
}

// A device whose input report is not 65 bytes long cannot carry the 64 bytes asked for,
// even when each of its reports comes whole.
TEST_F(UsbPort, InputReportOfAnotherLengthIsRefused)
{
    Bytes descriptor = ScriptedHidDevice::scannerDescriptor();
    descriptor[20] = 0x20; // the input report's count: 32 bytes
    auto scannerDevice = device("scanner", maker::kUsbVendorId, kDefaultPid, descriptor);
    ASSERT_EQ(handler.openConn(&scanner), 0);
    ASSERT_EQ(handler.getInputReportLength(), 33u);
    Bytes report(33, 0x10);
    report[0] = 0x02;
    scannerDevice->answerReports({report});
    const unsigned char message[3] = {0x35, 0x1D, 0x02};
    ASSERT_EQ(handler.sendMsg(message, 3, 3000, &osError), 0);
    unsigned char reply[64];
    EXPECT_EQ(handler.getReply(reply, 64, 2000, &osError), 52);
    EXPECT_NE(osError, 0u);
}

TEST_F(UsbPort, DeviceWithoutReportIds)
{
    // The same collection without report ids: reports go out with id 0 and come in without
    // one, and the reply still starts at report byte 2.
    const Bytes descriptor{0x06, 0x45, 0xFF, 0x0A, 0x00, 0x4A, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75,
                           0x08, 0x09, 0x01, 0x95, 0x40, 0x81, 0x02, 0x09, 0x02, 0x95, 0x40, 0x91, 0x02, 0xC0};
    auto scannerDevice = device("scanner", maker::kUsbVendorId, kDefaultPid, descriptor);
    ASSERT_EQ(handler.openConn(&scanner), 0);
    EXPECT_EQ(handler.getMaxOutputLength(), 65u);
    Bytes data(64);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i + 1);
    scannerDevice->answerReports({data});
    const unsigned char message[3] = {0x35, 0x1D, 0x0F};
    ASSERT_EQ(handler.sendMsg(message, 3, 3000, &osError), 0);
    unsigned char reply[64] = {};
    ASSERT_EQ(handler.getReply(reply, 64, 2000, &osError), 0);
    EXPECT_EQ(reply[0], 2) << "report byte 2 is the second data byte";
    EXPECT_EQ(reply[62], 64);
    // Without the id byte a short report is short all the same.
    scannerDevice->answerReports({{0x03, 0x10, 0x03, 0x08}});
    ASSERT_EQ(handler.sendMsg(message, 3, 3000, &osError), 0);
    ASSERT_EQ(handler.getReply(reply, 64, 2000, &osError), 0);
    Bytes expected(64, 0);
    expected[0] = 0x10;
    expected[1] = 0x03;
    expected[2] = 0x08;
    EXPECT_EQ(Bytes(std::begin(reply), std::end(reply)), expected);
    ASSERT_EQ(scannerDevice->waitForRequests(2), 2u);
    EXPECT_EQ(scannerDevice->requests().at(0).at(0), 0x00);
}

TEST_F(UsbPort, SetConnParamsReopensWithTheNewParameters)
{
    auto scannerDevice = device("scanner");
    CUsbParam other(maker::kUsbVendorId, 0x0555, 0xFF45, 0x4A00);
    ASSERT_EQ(handler.openConn(&scanner), 0);
    EXPECT_EQ(handler.setConnParams(&other), 0);
    EXPECT_FALSE(handler.isOpen());
    EXPECT_EQ(handler.getProductID(), 0x0555);
    EXPECT_EQ(handler.setConnParams(&scanner), 0);
    EXPECT_TRUE(handler.isOpen());
}

} // namespace
