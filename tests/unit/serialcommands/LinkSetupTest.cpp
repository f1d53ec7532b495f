// The serial link: initialize with its flash-mode probe, initCurrentCom with the XON byte and
// the device refresh, the line-setting checks that both run, reOpen, and open, which brings
// the scanner into flash mode on a fresh link.
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <optional>
#include <unistd.h>

#include "SerialBench.h"
#include "maker/MakerIds.h"
#include "support/Files.h"
#include "support/ScopedEnv.h"

namespace serialtest {
namespace {

namespace fs = std::filesystem;

// A COM port whose link leads nowhere, as a port without a device.
constexpr int kDeadCom = 8;

// Fixture with COM port 8 linked to a path that does not exist, so opening it fails as a port with
// no device would.
class SerialLinkSetupTest : public SerialBench {
protected:
    void SetUp() override
    {
        SerialBench::SetUp();
        deadLink = workDir + "/prefix/dosdevices/com" + std::to_string(kDeadCom);
        // ASSERT stops the test if the link cannot be made, since every dead-port check depends on
        // it.
        ASSERT_EQ(symlink((workDir + "/no-such-device").c_str(), deadLink.c_str()), 0);
    }

    // The scanner's ids, so that open finds its flash section.
    void identify(std::uint16_t flashMsgWait = 1)
    {
        // Flash map 00, so parseIds selects the section "00" added below and open finds its waits.
        const std::uint8_t ids[] = {0x00, 0x00, 0x01, 0x01, 0x00};
        CFlashParam* flash = config.addFlashParam("00");
        flash->setFlashMsgWait(flashMsgWait);
        flash->setFlashModeWait(5);
        ASSERT_EQ(commands->parseIds(ids), 0);
    }

    // Kept so tests can point the port somewhere else or restore the dead target.
    std::string deadLink;
};

// ---- initialize and initCurrentCom ---------------------------------------------------------------

TEST_F(SerialLinkSetupTest, InitializeProbesForFlashMode)
{
    struct Row {
        const char* probe;
        bool inFlashMode;
    };
    // A fresh command object per row; only probe answer "01" leaves the link in flash mode.
    for (const Row row : {Row{"01", true}, Row{"0F", false}, Row{"00", false}}) {
        SCOPED_TRACE(row.probe);
        commands = std::make_unique<CSerialCommands>();
        testing::internal::CaptureStdout();
        EXPECT_EQ(openFlashLink(row.probe), 0);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(commands->inFlashMode(), row.inFlashMode);
        // Messages 176 (with "7") and 337 go to stdout whatever the probe answers.
        EXPECT_NE(console.find(logged(176, "7")), std::string::npos);
        EXPECT_NE(console.find(logged(337)), std::string::npos);
    }
}

TEST_F(SerialLinkSetupTest, InitializeOnAnOpenLinkSendsNothing)
{
    ASSERT_EQ(openFlashLink("01"), 0);
    std::uint16_t result = 0xFFFF;
    // initialize on a link that is already open returns 0 without traffic and keeps flash mode.
    const Bytes sent = exchange({}, [&] { result = commands->initialize(&config, utility.get(), kCom); });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(commands->inFlashMode());
}

TEST_F(SerialLinkSetupTest, PortWithoutADeviceGives1)
{
    ASSERT_EQ(openFlashLink("01"), 0);
    commands->close();
    // A failed initialize clears flash mode; both calls log message 177, one each.
    EXPECT_EQ(commands->initialize(&config, utility.get(), kDeadCom), 1);
    EXPECT_FALSE(commands->inFlashMode());
    EXPECT_EQ(commands->initCurrentCom(&config, utility.get(), kDeadCom), 1);
    EXPECT_EQ(logCount(logged(177)), 2);
}

TEST_F(SerialLinkSetupTest, OnlyXonXoffFlowSendsXonOnTheOperatingLink)
{
    struct Row {
        const char* flow;
        Bytes sent;
    };
    // Only XON/XOFF flow sends the single XON byte 0x11 when the operating link opens.
    const Row rows[] = {{"XON/XOFF", {0x11}}, {"NONE", {}}, {"HARDWARE", {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flow);
        commands = std::make_unique<CSerialCommands>();
        config.getCurrentComParam()->setSwFlow(row.flow);
        std::uint16_t result = 0xFFFF;
        const Bytes sent = exchange({}, [&] { result = openOperatingLink(); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(sent, row.sent);
        EXPECT_FALSE(commands->inFlashMode());
    }
}

TEST_F(SerialLinkSetupTest, DeviceRefreshRunsTheRefreshToolAndReopens)
{
    // A stand-in for the refresh tool, first on the PATH: it records its arguments and,
    // when asked to, brings the device back by pointing the port at the peer's terminal.
    const std::string bin = workDir + "/bin";
    fs::create_directories(bin);
    // The script appends its arguments to refresh.args, points the dead link at the path in
    // REFRESH_BRINGS_BACK when that is set, and exits with REFRESH_STATUS (default 0).
    ASSERT_TRUE(testsupport::writeFile(bin + "/udevadm",
                                       "#!/bin/sh\necho \"$@\" >> \"" + workDir + "/refresh.args\"\n" +
                                           "if [ -n \"$REFRESH_BRINGS_BACK\" ]; then ln -sfn \"$REFRESH_BRINGS_BACK\" \"" +
                                           deadLink + "\"; fi\nexit ${REFRESH_STATUS:-0}\n"));
    fs::permissions(bin + "/udevadm", fs::perms::owner_all);
    // ScopedEnv restores PATH when the test ends, so the script shadows the real tool only here.
    const testsupport::ScopedEnv path("PATH", bin + ":" + std::getenv("PATH"));
    // Optional wrappers let each row drop the previous row's variable before setting its own.
    std::optional<testsupport::ScopedEnv> bringsBack;
    std::optional<testsupport::ScopedEnv> refreshStatus;

    struct Row {
        const char* name;
        bool devcon;
        bool comesBack;
        const char* status; // the refresh tool's exit status
        std::uint16_t result;
        int refreshes; // lines in refresh.args afterwards
        bool warned;   // message 491 in the log: the refresh did not succeed (needs root)
    };
    // refresh.args is never cleared, so the counts add up (0, 1, 2, 3); without DEVCON no refresh
    // runs and the port stays dead even when it could come back.
    const Row rows[] = {
        {"no refresh without DEVCON", false, true, "0", 1, 0, false},
        {"refresh that helps", true, true, "0", 0, 1, false},
        {"refresh that does not", true, false, "0", 1, 2, false},
        {"refresh refused, as to a user without root", true, false, "1", 1, 3, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        commands = std::make_unique<CSerialCommands>();
        // symlink fails on an existing path, so the dead target is built under .new and renamed
        // over the link a previous row repointed.
        ASSERT_EQ(symlink((workDir + "/no-such-device").c_str(), (deadLink + ".new").c_str()), 0);
        fs::rename(deadLink + ".new", deadLink);
        config.getMiscParam()->setDevCon(row.devcon);
        bringsBack.reset();
        bringsBack.emplace("REFRESH_BRINGS_BACK", row.comesBack ? peer->slavePath().c_str() : nullptr);
        refreshStatus.reset();
        refreshStatus.emplace("REFRESH_STATUS", row.status);
        EXPECT_EQ(commands->initCurrentCom(&config, utility.get(), kDeadCom), row.result);
        int lines = 0;
        for (const std::string& line : testsupport::lines(testsupport::readFile(workDir + "/refresh.args"))) {
            ++lines;
            char vendor[5];
            // The vendor id as four lower-case hex digits, as the trigger line carries it.
            std::snprintf(vendor, sizeof vendor, "%04x", static_cast<unsigned>(maker::kUsbVendorId));
            EXPECT_EQ(line, std::string("trigger --action=add --subsystem-match=usb --attr-match=idVendor=") + vendor);
        }
        EXPECT_EQ(lines, row.refreshes);
        EXPECT_EQ(logHas(logged(491)), row.warned) << logText();
    }
}

// ---- The line-setting checks -------------------------------------------------------------------------

TEST_F(SerialLinkSetupTest, LineSettingsAreCheckedBeforeAnyOpen)
{
    struct Row {
        const char* name;
        std::function<void(CFlashComParam&, CCurrentComParam&)> change;
        std::uint16_t result;
        bool warning175;
    };
    // Flash settings other than 115200 8N1 without flow give 2 and message 2; unsupported current
    // settings give 3 and message 3; rows that pass both checks reach the dead port and give 1.
    const Row rows[] = {
        {"empty flash settings take the defaults", [](CFlashComParam&, CCurrentComParam&) {}, 0, true},
        {"flash at 57600", [](CFlashComParam& f, CCurrentComParam&) { f.setBaud(57600); }, 2, false},
        {"flash with 7 data bits", [](CFlashComParam& f, CCurrentComParam&) { f.setDataBits(7); }, 2, false},
        {"flash with 2 stop bits", [](CFlashComParam& f, CCurrentComParam&) { f.setStopBits(2); }, 2, false},
        {"flash with even parity", [](CFlashComParam& f, CCurrentComParam&) { f.setParity("EVEN"); }, 2, false},
        {"flash with flow control", [](CFlashComParam& f, CCurrentComParam&) { f.setSwFlow("HARDWARE"); }, 2, false},
        {"current at 57600", [](CFlashComParam&, CCurrentComParam& c) { c.setBaud(57600); }, 3, false},
        {"current with 6 data bits", [](CFlashComParam&, CCurrentComParam& c) { c.setDataBits(6); }, 3, false},
        {"current with 0 stop bits", [](CFlashComParam&, CCurrentComParam& c) { c.setStopBits(0); }, 3, false},
        {"current with mark parity", [](CFlashComParam&, CCurrentComParam& c) { c.setParity("MARK"); }, 3, false},
        {"current without parity", [](CFlashComParam&, CCurrentComParam& c) { c.setParity(nullptr); }, 3, false},
        {"current with RTS flow", [](CFlashComParam&, CCurrentComParam& c) { c.setSwFlow("RTS"); }, 3, false},
        {"current at 300 with XON/XOFF", [](CFlashComParam&, CCurrentComParam& c) {
             c.setBaud(300);
             c.setSwFlow("XON/XOFF");
         }, 0, true},
        {"the scanners' usual settings", [](CFlashComParam&, CCurrentComParam& c) {
             c.setDataBits(7);
             c.setParity("ODD");
             c.setSwFlow("HARDWARE");
         }, 0, false},
        {"usual but with a prefix", [](CFlashComParam&, CCurrentComParam& c) {
             c.setDataBits(7);
             c.setParity("ODD");
             c.setSwFlow("HARDWARE");
             c.setPrefixByte(2);
         }, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new configuration's flash settings are empty, so each row starts from the defaults.
        CConfigParam fresh;
        config.setFlashComParam(*fresh.getFlashComParam());
        // Saved so each row's change to the current settings is undone at the end of the loop.
        CCurrentComParam current = *config.getCurrentComParam();
        row.change(*config.getFlashComParam(), *config.getCurrentComParam());
        commands = std::make_unique<CSerialCommands>();
        const int warningsBefore = logCount(logged(175));
        // The check comes before the open, so a port without a device shows it as well.
        EXPECT_EQ(commands->initCurrentCom(&config, utility.get(), kDeadCom), row.result == 0 ? 1 : row.result);
        EXPECT_EQ(logCount(logged(175)) - warningsBefore, row.warning175 ? 1 : 0);
        if (row.result == 2) {
            EXPECT_TRUE(logHas(logged(2)));
        }
        if (row.result == 3) {
            EXPECT_TRUE(logHas(logged(3)));
        }
        config.setCurrentComParam(current);
    }
    // The empty [FLASH COM] was filled in with the flash loader's settings.
    CConfigParam fresh;
    // Empty flash settings again, to read back what initCurrentCom filled in.
    config.setFlashComParam(*fresh.getFlashComParam());
    commands->initCurrentCom(&config, utility.get(), kDeadCom);
    const CFlashComParam* flash = config.getFlashComParam();
    EXPECT_EQ(flash->getBaud(), 115200u);
    EXPECT_EQ(flash->getDataBits(), 8);
    EXPECT_EQ(flash->getStopBits(), 1);
    EXPECT_STREQ(flash->getParity(), "NONE");
    EXPECT_STREQ(flash->getSwFlow(), "NONE");
}

TEST_F(SerialLinkSetupTest, MessageWaitOfNothingBecomesFiveSeconds)
{
    // An open with a message wait of 0 stores 5 instead.
    config.getMiscParam()->setMsgWait(0);
    ASSERT_EQ(openOperatingLink(), 0);
    EXPECT_EQ(config.getMiscParam()->getMsgWait(), 5);
}

TEST_F(SerialLinkSetupTest, IniWordsConvertToTheLineSettings)
{
    EXPECT_EQ(CSerialCommands::convertStopBits(1), STOPBITS_ONE);
    EXPECT_EQ(CSerialCommands::convertStopBits(2), STOPBITS_TWO);
    // Every stop-bit value other than 2 gives one stop bit.
    EXPECT_EQ(CSerialCommands::convertStopBits(3), STOPBITS_ONE);
    // The parity words are case-sensitive; "ODDITY" still gives odd, while "SPAC", "even" and null
    // give none.
    const std::pair<const char*, COMMPARAM_PARITY> parities[] = {
        {"EVEN", PARITY_EVEN}, {"MARK", PARITY_MARK}, {"NONE", PARITY_NONE},  {"ODD", PARITY_ODD},
        {"SPACE", PARITY_SPACE}, {"SPAC", PARITY_NONE}, {"ODDITY", PARITY_ODD}, {"even", PARITY_NONE},
        {nullptr, PARITY_NONE},
    };
    for (const auto& [word, value] : parities)
        EXPECT_EQ(CSerialCommands::convertParity(word), value) << (word ? word : "(none)");
    // Only the exact words map; "XON" alone and null give no flow control.
    const std::pair<const char*, COMMPARAM_SWFLOW> flows[] = {
        {"XON/XOFF", SWFLOW_XONXOFF}, {"HARDWARE", SWFLOW_HARDWARE}, {"NONE", SWFLOW_NONE},
        {"XON", SWFLOW_NONE}, {nullptr, SWFLOW_NONE},
    };
    for (const auto& [word, value] : flows)
        EXPECT_EQ(CSerialCommands::convertSwFlow(word), value) << (word ? word : "(none)");
}

// ---- reOpen and open -------------------------------------------------------------------------------------

TEST_F(SerialLinkSetupTest, ReOpenOpensOnlyAClosedLink)
{
    ASSERT_EQ(openOperatingLink(), 0);
    // reOpen on an open link returns 0 and leaves it alone.
    EXPECT_EQ(commands->reOpen(), 0);
    commands->close();
    EXPECT_EQ(commands->reOpen(), 0);
    CParamObj p = block(3);
    std::uint16_t result = 0xFFFF;
    exchange({{5, bytesOf("01")}}, [&] { result = commands->CheckFlashStatus(); });
    // A reply to CheckFlashStatus shows the reopened link works.
    EXPECT_EQ(result, 0) << "the re-opened link carries traffic";
    commands->close();
    peer->dropLink();
    // Once the peer has dropped, reOpen fails with 1.
    EXPECT_EQ(commands->reOpen(), 1);
}

TEST_F(SerialLinkSetupTest, OpenOnAnOpenLinkSendsNothing)
{
    ASSERT_EQ(openOperatingLink(), 0);
    std::uint16_t result = 0xFFFF;
    const Bytes sent = exchange({}, [&] { result = commands->open(); });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(sent.empty());
}

TEST_F(SerialLinkSetupTest, OpenOnRs232ProbesWithThePartIdThenFallsBackToASwitch)
{
    const std::string goodId = [this] {
        const std::uint8_t ids[] = {0x00, 0x00, 0x01, 0x01, 0x00};
        const std::uint16_t crc = utility->computeCrc16(0, ids, 5);
        char text[15];
        std::snprintf(text, sizeof text, "0000010100%.2X%.2X", crc >> 8, crc & 0xFF);
        return std::string(text);
    }();
    // The same ids with a CRC that does not match them.
    std::string badId = goodId;
    // Changing the last hex digit spoils the CRC while the ids stay the same.
    badId.back() = badId.back() == '0' ? '1' : '0';
    struct Row {
        const char* name;
        std::vector<PtyPeer::Step> script;
        std::uint16_t result;
        std::size_t requests; // three-byte requests on the wire
        bool openAfter;
    };
    // Nine bad replies cover every part-id probe open makes; the second row shows a fourth request
    // after three failed checks.
    std::vector<PtyPeer::Step> badProbes(9, PtyPeer::Step{3, bytesOf(badId)});
    auto withSwitch = [&](const char* answer) {
        auto s = badProbes;
        s.push_back({3, bytesOf(answer)});
        return s;
    };
    // A refused switch ("7Z") gives 1 and leaves the link closed; ten requests are the nine probes
    // plus the switch.
    const Row rows[] = {
        {"already in flash mode", {{3, bytesOf(goodId)}}, 0, 1, true},
        {"second probe answers", {{3, bytesOf(badId)}, {3, bytesOf(badId)}, {3, bytesOf(badId)}, {3, bytesOf(goodId)}},
         0, 4, true},
        {"normal operation, switch accepted", withSwitch("01"), 0, 10, true},
        {"normal operation, switch refused", withSwitch("7Z"), 1, 10, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        commands = std::make_unique<CSerialCommands>();
        ASSERT_EQ(openOperatingLink(), 0);
        identify();
        commands->close();
        std::uint16_t result = 0xFFFF;
        const Bytes sent = exchange(row.script, [&] { result = commands->open(); });
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(sent.size(), 3 * row.requests);
        if (row.requests > 9) {
            // The last three bytes on the wire are the switch request.
            EXPECT_EQ(Bytes(sent.end() - 3, sent.end()), bytesOf("0U "));
        }
        // An open link carries the flash-mode probe; a closed one sends nothing.
        std::uint16_t probe = 0xFFFF;
        const Bytes probeSent = exchange(row.openAfter ? std::vector<PtyPeer::Step>{{5, bytesOf("01")}}
                                                       : std::vector<PtyPeer::Step>{},
                                         [&] { probe = commands->CheckFlashStatus(); });
        EXPECT_EQ(probe, row.openAfter ? 0 : 1);
        EXPECT_EQ(probeSent.empty(), !row.openAfter);
    }
}

TEST_F(SerialLinkSetupTest, OpenOnTheMakersUsbLinkSwitchesAtOnce)
{
    // With port type "QLX-USB", open sends the switch request at once, without part-id probes.
    config.getCurrentComParam()->setPortType("QLX-USB");
    ASSERT_EQ(openOperatingLink(), 0);
    identify();
    commands->close();
    std::uint16_t result = 0xFFFF;
    const Bytes sent = exchange({{3, bytesOf("01")}}, [&] { result = commands->open(); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(sent, bytesOf("0U "));
    EXPECT_TRUE(commands->inFlashMode());
}

TEST_F(SerialLinkSetupTest, OpenWithoutADeviceGives1)
{
    // Both port types fail open with 1 once the peer has dropped; a new peer is made for the next
    // type.
    for (const char* type : {"RS-232", "QLX-USB"}) {
        SCOPED_TRACE(type);
        config.getCurrentComParam()->setPortType(type);
        commands = std::make_unique<CSerialCommands>();
        ASSERT_EQ(openOperatingLink(), 0);
        identify();
        commands->close();
        peer->dropLink();
        EXPECT_EQ(commands->open(), 1);
        newPeer();
    }
}

} // namespace
} // namespace serialtest
