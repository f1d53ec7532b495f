// Opening and closing the HID connection, the switch into flash mode with the scanner's
// re-enumeration, the maximum data size, and the configuration checks of a USB run.
#include <functional>
#include <ostream>
#include <chrono>
#include <thread>

#include "UsbBench.h"

namespace usbtest {
namespace {

TEST_F(UsbBench, InitializeAsksWhetherTheScannerIsInFlashMode)
{
    // An acknowledged probe is what sets flash mode; initialize also records the maximum data size
    // of 62 and logs it as message 340.
    scanner->answer({kAck});
    EXPECT_EQ(commands->initialize(&config, utility.get(), 0), 0);
    EXPECT_TRUE(commands->inFlashMode());
    EXPECT_EQ(commands->getMaxDataSize(), 62);
    EXPECT_TRUE(logHas(logged(340, "62")));
    // The probe is a selection of section 4.
    EXPECT_EQ(sent(1).at(0), message({0x35, 0x1D, 0x03, 0x04}));

    // A scanner in normal operation is not ready for it.
    scanner->answer({kNotReady});
    // The probe's result decides only the mode flag: initialize still returns 0 when the scanner
    // is not ready.
    EXPECT_EQ(commands->initialize(&config, utility.get(), 0), 0);
    EXPECT_FALSE(commands->inFlashMode());
}

TEST_F(UsbBench, NoScannerNoLink)
{
    // With the scripted device gone there is nothing to open, so initialize gives 1 and logs
    // message 1.
    scanner.reset();
    // With DEVCON switched off, no "Device refresh" text may appear in the log.
    config.getMiscParam()->setDevCon(false);
    EXPECT_EQ(commands->initialize(&config, utility.get(), 0), 1);
    EXPECT_TRUE(logHas(logged(1)));
    EXPECT_FALSE(logHas("Device refresh")) << "no refresh without DEVCON";
    EXPECT_FALSE(commands->inFlashMode());
}

TEST_F(UsbBench, OpenOnAnOpenLinkSendsNothing)
{
    ASSERT_EQ(openLink(), 0);
    EXPECT_EQ(commands->open(), 0);
    // The link is already open, so open returns 0 without sending a request to the scanner.
    EXPECT_EQ(scanner->requestCount(), 0u);
}

TEST_F(UsbBench, SwitchFollowsTheScannerThroughItsReEnumeration)
{
    ASSERT_EQ(openLink(), 0);
    // The mode waits are what give the scanner time to leave and come back: real ones here.
    testsupport::ScopedEnv realPauses("QLXKV_SLEEP_SCALE", "100");
    CParamObj param = block();
    // Gives the command set a pause between its mode-switch steps that is long enough for the
    // simulated unplug and plug-in to happen.
    param.modeWaitTime = 150;
    // The first answer says the switch is in progress, so the command set has to wait and re-open
    // the link.
    scanner->answer({kInProgress});
    // The scanner answers, leaves the bus and comes back in flash mode while the command
    // set waits.
    std::thread bus([this] {
        scanner->waitForRequests(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        scanner->unplug();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        scanner->answer({kComplete});
        scanner->plugIn();
    });
    const std::uint16_t result = commands->invokeCmd(SWITCH_TO_FLASH_MODE, &param);
    // The thread is joined before anything is checked, so all of its calls on the scanner have
    // finished.
    bus.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(commands->inFlashMode());
    EXPECT_TRUE(logHas(logged(192)));
    EXPECT_TRUE(logHas(logged(196)));
    EXPECT_TRUE(logHas(logged(340, "62")));
    EXPECT_EQ(scanner->requestCount(), 2u) << "the request is sent again after the re-open";
}

TEST_F(UsbBench, SwitchGivesUpOnAScannerThatNeverSaysComplete)
{
    ASSERT_EQ(openLink(), 0);
    CParamObj param = block();
    for (int i = 0; i < 2 * CUsbCommands::kMaxUncountedSwitchAttempts; ++i)
        scanner->answer({kAck});
    EXPECT_EQ(commands->invokeCmd(SWITCH_TO_FLASH_MODE, &param), 46);
    EXPECT_EQ(scanner->requestCount(), static_cast<std::size_t>(CUsbCommands::kMaxUncountedSwitchAttempts));
    EXPECT_FALSE(commands->inFlashMode());
}

TEST_F(UsbBench, ResetAndConfigurationLeaveFlashMode)
{
    // Initialize with an acknowledged probe puts the command set in flash mode, which the
    // acknowledged RESET then clears.
    scanner->answer({kAck});
    ASSERT_EQ(commands->initialize(&config, utility.get(), 0), 0);
    ASSERT_TRUE(commands->inFlashMode());
    CParamObj param = block();
    scanner->answer({kAck});
    EXPECT_EQ(commands->invokeCmd(RESET, &param), 0);
    EXPECT_FALSE(commands->inFlashMode());
}

TEST_F(UsbBench, MaxDataSizeNeverExceedsWhatAReportCarries)
{
    ASSERT_EQ(openLink(), 0);
    // Sizes are capped at the 62 bytes a report carries: 1024 gives 62, 40 is kept as 40, and 0
    // falls back to 62.
    commands->setMaxDataSize(1024);
    EXPECT_EQ(commands->getMaxDataSize(), 62);
    commands->setMaxDataSize(40);
    EXPECT_EQ(commands->getMaxDataSize(), 40);
    commands->setMaxDataSize(0);
    EXPECT_EQ(commands->getMaxDataSize(), 62);
}

// change is applied to the parsed configuration, result is what validateConfig must return, and
// message is the logged id, with 0 meaning no log check.
struct ValidationCase {
    std::string name;
    std::function<void(CConfigParam&)> change;
    std::uint16_t result;
    int message;
};

// Lets gtest print a case by its name instead of dumping the bytes of the std::function.
void PrintTo(const ValidationCase& c, std::ostream* out)
{
    *out << c.name;
}

class UsbValidation : public UsbBench, public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(UsbValidation, ResultAndMessage)
{
    const ValidationCase& c = GetParam();
    ASSERT_EQ(openLink(), 0);
    CParamObj param = block();
    // A part id of 00 00 01 01 00 is parsed first, so a configuration with maps 00, matching the
    // fixture's "00" sections, is recorded before validateConfig runs.
    scanner->answer({dataReply({0, 0, 1, 1, 0})});
    ASSERT_EQ(commands->invokeCmd(REQUEST_PART_ID, &param), 0);
    ASSERT_EQ(commands->parseIds(param.data.data()), 0);
    c.change(config);
    EXPECT_EQ(commands->validateConfig(), c.result);
    if (c.message != 0) {
        EXPECT_TRUE(logHas(logged(c.message))) << logText();
    }
}

// Each case moves one value away from the fixture's setup: vendor 0x0E1B becomes 0x1234 and usage
// 0x4A00 becomes 0x4B00 (7), update sizes 2050, 1023 and the odd 1025 and a mode wait of 5 (4),
// trace level 3 (6), EEPROM size 256 (5), and push and pull both on (32). The name generator uses
// case names, which contain only letters and digits as gtest needs.
INSTANTIATE_TEST_SUITE_P(
    Checks, UsbValidation,
    ::testing::Values(
        ValidationCase{"Defaults", [](CConfigParam&) {}, 0, 0},
        ValidationCase{"OtherVendor", [](CConfigParam& c) { c.getUsbParam()->setVid(0x1234); }, 7, 7},
        ValidationCase{"OtherUsage", [](CConfigParam& c) { c.getUsbParam()->setUsage(0x4B00); }, 7, 7},
        ValidationCase{"NoModel", [](CConfigParam& c) { c.getUsbParam()->setModel(nullptr); }, 7, 280},
        ValidationCase{"UpdateSize2050", [](CConfigParam& c) { c.getFlashParam("00")->setMaxUpdateSize(2050); }, 4, 4},
        ValidationCase{"UpdateSize1023", [](CConfigParam& c) { c.getFlashParam("00")->setMaxUpdateSize(1023); }, 4, 4},
        ValidationCase{"UpdateSizeOdd", [](CConfigParam& c) { c.getFlashParam("00")->setMaxUpdateSize(1025); }, 4, 4},
        ValidationCase{"ModeWaitBelow10", [](CConfigParam& c) { c.getFlashParam("00")->setFlashModeWait(5); }, 4, 4},
        ValidationCase{"TraceLevel3", [](CConfigParam& c) { c.getMiscParam()->setTraceLevel(3); }, 6, 6},
        ValidationCase{"EepromSize256", [](CConfigParam& c) { c.getEepromParam("00")->setEepromSize(256); }, 5, 5},
        ValidationCase{"EepromPushAndPull",
                       [](CConfigParam& c) {
                           c.getEepromParam("00")->setPushFlag(true);
                           c.getEepromParam("00")->setPullFlag(true);
                       },
                       32, 334},
        ValidationCase{"FlashPushAndPull",
                       [](CConfigParam& c) {
                           c.getFlashParam("00")->setPushFlag(true);
                           c.getFlashParam("00")->setPullFlag(true);
                       },
                       32, 182}),
    [](const ::testing::TestParamInfo<ValidationCase>& p) { return p.param.name; });

TEST_F(UsbBench, ProductIdFollowsTheModelClass)
{
    ASSERT_EQ(openLink(), 0);
    CParamObj param = block();
    scanner->answer({dataReply({0, 0, 1, 1, 0})});
    ASSERT_EQ(commands->invokeCmd(REQUEST_PART_ID, &param), 0);
    ASSERT_EQ(commands->parseIds(param.data.data()), 0);
    // validateConfig overwrites the product id: 0x1111 becomes 0x0410 with the offset form unset,
    // and 0x0411 once setIntel(true) is applied.
    config.getUsbParam()->setPid(0x1111);
    EXPECT_EQ(commands->validateConfig(), 0);
    EXPECT_EQ(config.getUsbParam()->getPid(), 0x0410u) << "the default product id outside the PXA family";
    utility->setIntel(true);
    EXPECT_EQ(commands->validateConfig(), 0);
    EXPECT_EQ(config.getUsbParam()->getPid(), 0x0411u) << "model B (the class before an image is read) has its own";
}

} // namespace
} // namespace usbtest
