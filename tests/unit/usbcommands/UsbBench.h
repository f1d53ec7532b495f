// UsbBench: the shared fixture of the USB command set tests. Each test runs in a fresh
// working directory with its own QLXKV_PREFIX, a scripted HID scanner in it, a configuration
// whose [USB] section and flash and EEPROM sections "00" pass the USB checks, and a message
// catalogue whose texts name their own id ("[M282]"), so a test can see what was logged.
// Fixed pauses are scaled to nothing; reply waits are short.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/commands/UsbCommands.h"
#include "engine/config/ConfigParam.h"
#include "engine/config/ParamObj.h"
#include "engine/util/ScanUtility.h"
#include "support/ScopedEnv.h"
#include "support/ScopedWorkingDir.h"
#include "support/ScriptedHidDevice.h"
#include "support/TempDir.h"

namespace usbtest {

using Bytes = std::vector<std::uint8_t>;
inline constexpr std::uint32_t kShortWaitMs = 150;

// Replies by their status prefix.
inline const Bytes kAck{0x10, 0x03, 0x08};
inline const Bytes kRefusal{0x10, 0x03, 0x20};
inline const Bytes kNotReady{0x10, 0x03, 0x10};
inline const Bytes kInProgress{0x50, 0x03, 0x08, 0x00, 0x05};
inline const Bytes kComplete{0x50, 0x03, 0x08, 0x00, 0x06};
inline const Bytes kFailed{0x50, 0x03, 0x08, 0x00, 0x07};
inline const Bytes kUnknown{0x10, 0x03, 0x44};
Bytes dataReply(const Bytes& data);   // 50 03 08 00 and data

std::string logged(int id, const std::string& args = "");

class UsbBench : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // initCurrentCom: opens the link without a word to the scanner. Its result.
    std::uint16_t openLink();
    static CParamObj block(std::size_t dataSize = 1000);
    // The messages the scanner received since the last call (output reports without their
    // report id), after waiting for at least count of them.
    std::vector<Bytes> sent(std::size_t count);
    // The message as a control request of the given length would be: the bytes, zero to 64.
    static Bytes message(const Bytes& head);

    std::string logText();
    bool logHas(const std::string& text) { return logText().find(text) != std::string::npos; }

    std::unique_ptr<testsupport::TempDir> temp;
    std::string prefix;
    std::optional<testsupport::ScopedWorkingDir> workingDir;
    std::optional<testsupport::ScopedEnv> prefixVariable;
    std::optional<testsupport::ScopedEnv> sleepScale;
    CConfigParam config;
    std::unique_ptr<CScanUtility> utility;
    std::unique_ptr<CUsbCommands> commands;
    std::unique_ptr<testsupport::ScriptedHidDevice> scanner;
    std::size_t seen = 0;
};

} // namespace usbtest
