// SerialBench: the shared fixture of the serial command set tests. Each test runs in a
// fresh working directory with its own QLXKV_PREFIX, a pseudo-terminal peer on COM 7, a
// configuration with 9600 baud 8N1 line settings and a message catalogue whose texts name
// their own id ("[M213] 48 70"), so a test can see which message the command logged.
// Fixed pauses are scaled to nothing; reply time-outs are set short by each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "PtyPeer.h"
#include "support/ScopedEnv.h"
#include "support/ScopedWorkingDir.h"
#include "support/TempDir.h"
#include "engine/commands/SerialCommands.h"
#include "engine/config/ConfigParam.h"
#include "engine/config/ParamObj.h"
#include "engine/util/ScanUtility.h"

namespace serialtest {

inline constexpr int kCom = 7;
// Reply wait of the tests' blocks: short, since silence is waited out in full.
inline constexpr std::uint32_t kShortWaitMs = 250;

// "[M213] 48 70" - the log text of message 213 with the status "0F".
std::string logged(int id, const std::string& args = "");
// The two status characters as the message arguments: "0F" -> "48 70".
std::string statusArgs(const std::string& status);

class SerialBench : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Binds the command set with initialize; the peer answers the flash-mode probe with
    // probeStatus (silence when empty). Returns initialize's result.
    std::uint16_t openFlashLink(const std::string& probeStatus = "01");
    // Binds with initCurrentCom: no traffic unless the flow is XON/XOFF.
    std::uint16_t openOperatingLink();
    // A fresh peer on the same COM port, after a test dropped the link of the last one.
    void newPeer();
    // A block with a data buffer of dataSize zero bytes and the short waits.
    static CParamObj block(std::size_t dataSize = 1000);

    // Runs the script while cmd runs, and returns what the peer received during it.
    template <class F>
    Bytes exchange(std::vector<PtyPeer::Step> steps, F&& cmd)
    {
        const std::size_t before = peer->received().size();
        peer->play(std::move(steps));
        cmd();
        EXPECT_TRUE(peer->finish()) << "the peer's script was not played to its end";
        const Bytes all = peer->received();
        return Bytes(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }

    // The log file of the run so far.
    std::string logText();
    // Whether the log holds the text, and how often.
    bool logHas(const std::string& text) { return logText().find(text) != std::string::npos; }
    int logCount(const std::string& text);

    std::unique_ptr<testsupport::TempDir> temp;
    std::string workDir;
    std::optional<testsupport::ScopedWorkingDir> workingDir;
    std::optional<testsupport::ScopedEnv> prefixVariable;
    std::optional<testsupport::ScopedEnv> sleepScale;
    CConfigParam config;
    std::unique_ptr<CScanUtility> utility;
    std::unique_ptr<CSerialCommands> commands;
    std::unique_ptr<PtyPeer> peer;
};

} // namespace serialtest
