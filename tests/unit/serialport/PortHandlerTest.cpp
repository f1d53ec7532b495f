// CWinRs232PortHandler over a pseudo-terminal: results, stored errors, purges, the settle
// time, exclusive use and the line settings it builds.
#include <chrono>
#include <cstring>
#include <memory>

#include "PtyFixture.h"
#include "support/ScopedEnv.h"
#include "ports/rs232/WinRs232PortHandler.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds elapsed since start, read on the monotonic steady clock so a change of the
// wall clock during a test cannot move the measured waits.
long msSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Builds the 115200 baud, 8 data bits, one stop bit, no parity, no software flow parameters that
// most tests open with; type stays empty unless a test passes one such as "QLX-USB".
CRs232Param flashParams(const std::string& name, const char* type = "")
{
    return CRs232Param(name.c_str(), 115200, STOPBITS_ONE, 8, PARITY_NONE, SWFLOW_NONE, type);
}

class PortHandlerTest : public PtyFixture {
protected:
    // Opens the handler on the fixture's port without the settle time.
    void openHandler(CWinRs232PortHandler& handler, const char* type = "")
    {
        CRs232Param p = flashParams(portName(), type);
        // Passing true skips the settle time: OpenWaitsTheSettleTimeUnlessToldNotTo shows that
        // false makes the open wait at least 3000 ms. Success is 0.
        ASSERT_EQ(handler.openConn(&p, true), 0);
        ASSERT_TRUE(handler.isOpen());
    }
};

TEST_F(PortHandlerTest, ReplyOneByteShortFailsKeepsTheBytesAndStoresTheError)
{
    CWinRs232PortHandler handler;
    openHandler(handler);
    scannerSends({'4', '9', '7', '-', '3', '1', '0', '0', '2', '0'});
    unsigned char buffer[12] = {};
    unsigned long osError = 0;
    const auto start = Clock::now();
    // Ten bytes are on the line but eleven are asked for, so the read can only end at its 300 ms
    // time-out, with the failure code 52.
    EXPECT_EQ(handler.getReply(buffer, 11, 300, &osError), 52);
    // The wait is the time-out plus a millisecond per byte asked for, not more.
    EXPECT_GE(msSince(start), 300);
    // The 1500 ms bound is 300 ms plus 11 ms for the eleven bytes, with room for a loaded machine.
    EXPECT_LT(msSince(start), 1500);
    // The system reason is stored through the osError pointer even though the call's own result is
    // 52.
    EXPECT_EQ(osError, static_cast<unsigned long>(ETIMEDOUT));
    EXPECT_EQ(std::memcmp(buffer, "497-310020", 10), 0);
    // The ten received bytes are kept and nothing is written past them, so the zero from the
    // initialiser is still there.
    EXPECT_EQ(buffer[10], 0);
}

TEST_F(PortHandlerTest, ExactReadTakesBytesThatArriveInPiecesAndLeavesTheRest)
{
    CWinRs232PortHandler handler;
    openHandler(handler);
    scannerSends({'0', '1', 'A'});
    unsigned char buffer[4] = {};
    // 77 is a marker value: the check at the end shows that neither successful read overwrote it.
    unsigned long osError = 77;
    // Two of the three waiting bytes are asked for; the read returns 0 as soon as both are in,
    // well before its 1000 ms time-out.
    ASSERT_EQ(handler.getReply(buffer, 2, 1000, &osError), 0);
    EXPECT_EQ(std::memcmp(buffer, "01", 2), 0);
    // The third byte stays for the next read; a later piece completes it.
    scannerSends({'B'});
    ASSERT_EQ(handler.getReply(buffer, 2, 1000, &osError), 0);
    EXPECT_EQ(std::memcmp(buffer, "AB", 2), 0);
    // Success never clears an error stored earlier (here: the caller's value).
    EXPECT_EQ(osError, 77u);
}

TEST_F(PortHandlerTest, ClearDropsPendingInputAndReportsSuccess)
{
    CWinRs232PortHandler handler;
    // On a closed handler Clear returns 0, while an open handler reports success as 1 below.
    EXPECT_EQ(handler.Clear(), 0);  // closed
    openHandler(handler);
    scannerSends({'s', 't', 'a', 'l', 'e'});
    // Nothing is sent to the scanner's end, so this waits the full 50 ms, giving the five bytes
    // time to reach the handler's side before Clear purges them.
    scannerReceived(50);
    EXPECT_EQ(handler.Clear(), 1);
    unsigned char buffer[1] = {};
    unsigned long osError = 0;
    // With the input purged, a one-byte read finds nothing and fails at its 100 ms time-out with
    // 52.
    EXPECT_EQ(handler.getReply(buffer, 1, 100, &osError), 52);
}

TEST_F(PortHandlerTest, WriteSendsExactlyTheBytes)
{
    CWinRs232PortHandler handler;
    openHandler(handler);
    const unsigned char request[] = {0x30, 0x55, 0x22};
    unsigned long osError = 0;
    // The 10000 ms time-out is far above what three bytes need, so only a real failure makes this
    // call return non-zero.
    ASSERT_EQ(handler.sendMsg(request, 3, 10000, &osError), 0);
    EXPECT_EQ(scannerReceived(), (std::vector<unsigned char>{0x30, 0x55, 0x22}));
}

TEST_F(PortHandlerTest, ClosedHandlerAndNullBuffersFailWithoutTraffic)
{
    CWinRs232PortHandler handler;
    const unsigned char request[] = {0x30, 0x55, 0x22};
    unsigned char buffer[4] = {};
    // 5 is a marker value that would change if any of the closed-handler calls stored a system
    // error.
    unsigned long osError = 5;
    EXPECT_EQ(handler.sendMsg(request, 3, 1000, &osError), 52);
    EXPECT_EQ(handler.getReply(buffer, 2, 100, &osError), 52);
    EXPECT_EQ(osError, 5u);  // nothing failed at the system
    openHandler(handler);
    // An open handler still refuses a null source or destination buffer with the same code 52 that
    // a closed one gives.
    EXPECT_EQ(handler.sendMsg(nullptr, 3, 1000, &osError), 52);
    EXPECT_EQ(handler.getReply(nullptr, 2, 100, &osError), 52);
    handler.closeConn();
    EXPECT_FALSE(handler.isOpen());
    EXPECT_EQ(handler.sendMsg(request, 3, 1000, &osError), 52);
    // A 100 ms window confirms that none of the refused calls put a byte on the line.
    EXPECT_TRUE(scannerReceived(100).empty());
}

TEST_F(PortHandlerTest, WriteThatCannotDrainTimesOut)
{
    CWinRs232PortHandler handler;
    openHandler(handler);
    // Nobody reads the scanner's end: the terminal's buffers fill and the write must give
    // up at its time-out instead of hanging.
    const std::vector<unsigned char> flood(4 * 1024 * 1024, 0x55);
    unsigned long osError = 0;
    const auto start = Clock::now();
    // Four MiB of 0x55 is more than the terminal can buffer, and its size fits the unsigned long
    // that sendMsg takes.
    EXPECT_EQ(handler.sendMsg(flood.data(), static_cast<unsigned long>(flood.size()), 300, &osError), 52);
    EXPECT_GE(msSince(start), 300);
    EXPECT_LT(msSince(start), 3000);
    EXPECT_EQ(osError, static_cast<unsigned long>(ETIMEDOUT));
}

TEST_F(PortHandlerTest, HangUpFailsTheReadAtOnce)
{
    CWinRs232PortHandler handler;
    openHandler(handler);
    closeScannerEnd();
    unsigned char buffer[2] = {};
    unsigned long osError = 0;
    const auto start = Clock::now();
    // The 5000 ms time-out would hold the read far past the 2000 ms bound, so passing shows the
    // hang-up itself ends the read. Only a non-zero osError is required, not a particular value.
    EXPECT_EQ(handler.getReply(buffer, 2, 5000, &osError), 52);
    EXPECT_LT(msSince(start), 2000);
    EXPECT_NE(osError, 0u);
}

TEST_F(PortHandlerTest, OpenWaitsTheSettleTimeUnlessToldNotTo)
{
    CRs232Param p = flashParams(portName());
    {
        // This block destroys the first handler, releasing the port, before the second opens it; a
        // port still held refuses another open.
        CWinRs232PortHandler handler;
        const auto start = Clock::now();
        ASSERT_EQ(handler.openConn(&p, false), 0);
        EXPECT_GE(msSince(start), 3000);
        EXPECT_LT(msSince(start), 4500);
    }
    CWinRs232PortHandler handler;
    const auto start = Clock::now();
    ASSERT_EQ(handler.openConn(&p, true), 0);
    EXPECT_LT(msSince(start), 500);
}

TEST_F(PortHandlerTest, SettleTimeFollowsTheSleepScale)
{
    // The fixture clears this variable in SetUp. At 10 the settle wait drops from at least 3000 ms
    // to at least 300 ms, a tenth.
    const testsupport::ScopedEnv shorterPauses("QLXKV_SLEEP_SCALE", "10");
    CRs232Param p = flashParams(portName());
    CWinRs232PortHandler handler;
    const auto start = Clock::now();
    ASSERT_EQ(handler.openConn(&p, false), 0);
    EXPECT_GE(msSince(start), 300);
    EXPECT_LT(msSince(start), 1500);
}

TEST_F(PortHandlerTest, OpenPurgesWhatTheScannerSentBefore)
{
    // Written before any handler opens the port, so only the purge done by the open can make the
    // one-byte read below time out.
    scannerSends({'o', 'l', 'd'});
    CWinRs232PortHandler handler;
    openHandler(handler);
    unsigned char buffer[1] = {};
    unsigned long osError = 0;
    EXPECT_EQ(handler.getReply(buffer, 1, 100, &osError), 52);
}

TEST_F(PortHandlerTest, SecondOpenOfTheSamePortIsRefusedUntilTheFirstCloses)
{
    CWinRs232PortHandler first;
    openHandler(first);
    CWinRs232PortHandler second;
    CRs232Param p = flashParams(portName());
    // While the first handler holds the port, openConn returns 1 and the second handler stays
    // closed.
    EXPECT_EQ(second.openConn(&p, true), 1);
    EXPECT_FALSE(second.isOpen());
    first.closeConn();
    EXPECT_EQ(second.openConn(&p, true), 0);
    EXPECT_TRUE(second.isOpen());
}

TEST_F(PortHandlerTest, FailedOpensLeaveTheHandlerClosedAndThePortFree)
{
    struct Case {
        const char* what;
        CRs232Param param;
    };
    const Case cases[] = {
        {"no such COM link", CRs232Param(portName(kCom + 1).c_str(), 9600, STOPBITS_ONE, 8, PARITY_NONE, SWFLOW_NONE)},
        {"baud rate the line cannot take", CRs232Param(portName().c_str(), 12345, STOPBITS_ONE, 8, PARITY_NONE, SWFLOW_NONE)},
        {"data bits the line cannot take", CRs232Param(portName().c_str(), 9600, STOPBITS_ONE, 9, PARITY_NONE, SWFLOW_NONE)},
        {"empty port name", CRs232Param("", 9600, STOPBITS_ONE, 8, PARITY_NONE, SWFLOW_NONE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CWinRs232PortHandler handler;
        CRs232Param p = c.param;
        EXPECT_EQ(handler.openConn(&p, true), 1);
        EXPECT_FALSE(handler.isOpen());
        unsigned long osError = 0;
        const unsigned char byte = 0x11;
        // A failed open must not leave a half-open handler, so sending still fails with 52.
        EXPECT_EQ(handler.sendMsg(&byte, 1, 100, &osError), 52);
    }
    CWinRs232PortHandler handler;
    // Opening the fixture's port after all four failures shows that none of them left it held.
    openHandler(handler);
}

TEST_F(PortHandlerTest, CopyUsesTheSamePortAndLettingGoOfItKeepsThePortOpen)
{
    CWinRs232PortHandler handler;
    openHandler(handler);
    {
        // The copy writes through the same port; destroying it at the end of this block must not
        // close that port for the original handler.
        auto copy = std::make_unique<CWinRs232PortHandler>(handler);
        EXPECT_TRUE(copy->isOpen());
        const unsigned char a = 'a';
        unsigned long osError = 0;
        EXPECT_EQ(copy->sendMsg(&a, 1, 1000, &osError), 0);
    }
    const unsigned char b = 'b';
    unsigned long osError = 0;
    EXPECT_EQ(handler.sendMsg(&b, 1, 1000, &osError), 0);
    // Both bytes arrive, in order, on the one scanner end.
    EXPECT_EQ(scannerReceived(), (std::vector<unsigned char>{'a', 'b'}));
}

TEST_F(PortHandlerTest, SetCommParamTakesEffectAtTheNextOpenOnly)
{
    CWinRs232PortHandler handler;
    openHandler(handler);
    CRs232Param slow(portName().c_str(), 9600, STOPBITS_ONE, 7, PARITY_ODD, SWFLOW_NONE);
    // setCommParam returns 0, yet the terminal stays at 115200 until the port is closed and opened
    // again.
    EXPECT_EQ(handler.setCommParam(&slow), 0);
    const termios before = lineSettings();
    EXPECT_EQ(cfgetospeed(&before), B115200);
    handler.closeConn();
    ASSERT_EQ(handler.openConn(&slow, true), 0);
    const termios t = lineSettings();
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & PARODD, static_cast<tcflag_t>(PARODD));
    // The handler records 7 data bits even though a pseudo-terminal keeps 8.
    EXPECT_EQ(handler.lineSettings().byteSize, 7);
}

TEST_F(PortHandlerTest, CloseRestoresTheTemplates)
{
    CWinRs232PortHandler handler;
    openHandler(handler, "QLX-USB");
    // The "QLX-USB" open sets a 3000 ms read total; after closeConn, the checks below expect the
    // closed-state values back.
    EXPECT_EQ(handler.timeouts().readTotalConstant, 3000u);
    handler.closeConn();
    EXPECT_FALSE(handler.lineSettings().outxCtsFlow);
    EXPECT_EQ(handler.lineSettings().xonLim, 2048);
    EXPECT_EQ(handler.lineSettings().xoffLim, 512);
    EXPECT_EQ(handler.timeouts().readIntervalTimeout, 0xFFFFFFFFu);
    EXPECT_EQ(handler.timeouts().readTotalConstant, 0u);
    EXPECT_EQ(handler.timeouts().writeTotalConstant, 0u);
}

// A pseudo-terminal has no driver latency to lower: the request is refused with the
// system's reason, and the port goes on exactly as it was, for this open and the next.
TEST_F(PortHandlerTest, RefusedLowLatencyChangesNothing)
{
    CWinRs232PortHandler handler;
    EXPECT_NE(handler.requestLowLatency(), 0) << "a closed handler has no driver to ask";
    openHandler(handler);
    const termios before = lineSettings();
    const int refusal = handler.requestLowLatency();
    // The refusal comes back as the errno value itself, so strerror can print its text; either
    // errno is accepted.
    EXPECT_TRUE(refusal == ENOTTY || refusal == EINVAL) << std::strerror(refusal);
    const termios after = lineSettings();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_TRUE(handler.isOpen());

    const unsigned char request[] = {0x30, 0x55, 0x22};
    unsigned long osError = 0;
    ASSERT_EQ(handler.sendMsg(request, 3, 10000, &osError), 0);
    EXPECT_EQ(scannerReceived(), (std::vector<unsigned char>{0x30, 0x55, 0x22}));
    scannerSends({0x30, 0x31});
    unsigned char reply[2] = {};
    EXPECT_EQ(handler.getReply(reply, 2, 1000, &osError), 0);
    EXPECT_EQ(osError, 0u) << "a refusal is not an error of the exchange";

    handler.closeConn();
    openHandler(handler);
    const termios reopened = lineSettings();
    // Reopening after the refusal yields the same terminal settings, so the refused request left
    // nothing behind for the next open.
    EXPECT_EQ(std::memcmp(&before, &reopened, sizeof before), 0);
}

} // namespace
