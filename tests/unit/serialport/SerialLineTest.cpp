// The line settings that an open puts on the terminal: the parameter tables, the flow
// controls, the QLX-USB variant, and what Linux cannot express.
#include "PtyFixture.h"
#include "ports/rs232/WinRs232PortHandler.h"

namespace {

class SerialLineTest : public PtyFixture {};

TEST_F(SerialLineTest, ParametersReachTheTerminal)
{
    struct Case {
        unsigned long baud;
        unsigned char dataBits;
        COMMPARAM_PARITY parity;
        COMMPARAM_STOPBITS stopBits;
        speed_t speed;
        platform::SerialParity lineParity;
        tcflag_t parityFlags;  // of PARODD | CMSPAR
        bool twoStopBits;
    };
    const Case cases[] = {
        {9600, 7, PARITY_ODD, STOPBITS_ONE, B9600, platform::SerialParity::Odd, PARODD, false},
        {115200, 8, PARITY_NONE, STOPBITS_ONE, B115200, platform::SerialParity::None, 0, false},
        {19200, 8, PARITY_EVEN, STOPBITS_TWO, B19200, platform::SerialParity::Even, 0, true},
        {57600, 7, PARITY_MARK, STOPBITS_ONE, B57600, platform::SerialParity::Mark, PARODD | CMSPAR, false},
        {38400, 6, PARITY_SPACE, STOPBITS_TWO, B38400, platform::SerialParity::Space, CMSPAR, true},
        {4800, 5, PARITY_NONE, STOPBITS_ONE5, B4800, platform::SerialParity::None, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        CWinRs232PortHandler handler;
        CRs232Param p(portName().c_str(), c.baud, c.stopBits, c.dataBits, c.parity, SWFLOW_NONE);
        ASSERT_EQ(handler.openConn(&p, true), 0);
        const termios t = lineSettings();
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        // A pseudo-terminal keeps 8 bits without parity whatever it is told (it has no
        // wire); the settings built for the line say what a real port gets.
        EXPECT_EQ(handler.lineSettings().byteSize, c.dataBits);
        EXPECT_EQ(handler.lineSettings().parity, c.lineParity);
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.parityFlags);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
        // Raw bytes both ways: no echo, no line editing, no translation.
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | ISTRIP), 0u);
        EXPECT_EQ(handler.ignoredSettings().oneAndHalfStopBits, c.stopBits == STOPBITS_ONE5);
    }
}

// A pseudo-terminal keeps 8 bits without parity whatever it is told, and stays as the
// last run left it: the next run that asks for 7 bits and parity again (the scanner's
// own line) must still open it, every time, while what is asked of the line stays as
// asked, so a real port still gets the byte size and parity.
TEST_F(SerialLineTest, TheSamePseudoTerminalOpensAgainWithTheSameLine)
{
    struct Case {
        unsigned long baud;
        unsigned char dataBits;
        COMMPARAM_PARITY parity;
        COMMPARAM_STOPBITS stopBits;
        COMMPARAM_SWFLOW flow;
        platform::SerialParity lineParity;
        tcflag_t keptFlags;  // of PARODD | CMSPAR | CSTOPB | CRTSCTS
    };
    const Case cases[] = {
        {9600, 7, PARITY_ODD, STOPBITS_ONE, SWFLOW_HARDWARE, platform::SerialParity::Odd, PARODD | CRTSCTS},
        {19200, 7, PARITY_EVEN, STOPBITS_TWO, SWFLOW_NONE, platform::SerialParity::Even, CSTOPB},
        {4800, 6, PARITY_SPACE, STOPBITS_ONE, SWFLOW_NONE, platform::SerialParity::Space, CMSPAR},
        {115200, 8, PARITY_NONE, STOPBITS_ONE, SWFLOW_NONE, platform::SerialParity::None, 0},
        {9600, 8, PARITY_ODD, STOPBITS_ONE, SWFLOW_HARDWARE, platform::SerialParity::Odd, PARODD | CRTSCTS},
    };
    for (const Case& c : cases) {
        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE(std::to_string(c.baud) + " baud, " + std::to_string(c.dataBits) + " bits, run " +
                         std::to_string(run));
            CWinRs232PortHandler handler;
            CRs232Param p(portName().c_str(), c.baud, c.stopBits, c.dataBits, c.parity, c.flow);
            ASSERT_EQ(handler.openConn(&p, true), 0);
            EXPECT_EQ(handler.lineSettings().byteSize, c.dataBits);
            EXPECT_EQ(handler.lineSettings().parity, c.lineParity);
            const bool framed = c.dataBits != 8 || c.parity != PARITY_NONE;
            EXPECT_EQ(handler.ignoredSettings().ptyFraming, framed);
            const termios t = lineSettings();
            EXPECT_EQ(t.c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));
            EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR | CSTOPB | CRTSCTS), c.keptFlags);
            EXPECT_EQ(cfgetospeed(&t), cfgetispeed(&t));
            handler.closeConn();
        }
    }
}

TEST_F(SerialLineTest, FlowControlAndTheQlxUsbVariant)
{
    struct Case {
        const char* type;
        COMMPARAM_SWFLOW flow;
        bool rtsCts;
        bool xonXoff;
        bool dsrHandshake;
        platform::SerialLineControl dtr;
        platform::SerialLineControl rts;
    };
    using LC = platform::SerialLineControl;
    const Case cases[] = {
        {"", SWFLOW_NONE, false, false, false, LC::Enable, LC::Enable},
        {"", SWFLOW_HARDWARE, true, false, false, LC::Enable, LC::Handshake},
        {"", SWFLOW_XONXOFF, false, true, false, LC::Enable, LC::Enable},
        {"RS-232", SWFLOW_NONE, false, false, false, LC::Enable, LC::Enable},
        {"QLX-USB", SWFLOW_NONE, true, false, true, LC::Handshake, LC::Handshake},
        {"QLX-USB", SWFLOW_XONXOFF, true, true, true, LC::Handshake, LC::Handshake},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " flow " + std::to_string(c.flow));
        CWinRs232PortHandler handler;
        CRs232Param p(portName().c_str(), 115200, STOPBITS_ONE, 8, PARITY_NONE, c.flow, c.type);
        ASSERT_EQ(handler.openConn(&p, true), 0);
        const termios t = lineSettings();
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtsCts);
        EXPECT_EQ((t.c_iflag & IXON) != 0, c.xonXoff);
        EXPECT_EQ((t.c_iflag & IXOFF) != 0, c.xonXoff);
        const platform::SerialLineSettings& s = handler.lineSettings();
        EXPECT_EQ(s.outxCtsFlow, c.rtsCts);
        EXPECT_EQ(s.outxDsrFlow, c.dsrHandshake);
        EXPECT_EQ(s.dtrControl, c.dtr);
        EXPECT_EQ(s.rtsControl, c.rts);
        const bool qlxUsb = std::string(c.type) == "QLX-USB";
        EXPECT_EQ(s.parityCheck, qlxUsb);
        EXPECT_EQ(s.txContinueOnXoff, !qlxUsb);
        EXPECT_EQ(s.xonLim, qlxUsb ? 0 : 2048);
        EXPECT_EQ(s.xoffLim, qlxUsb ? 0 : 512);
        EXPECT_EQ(t.c_cc[VSTART], 0x11);
        EXPECT_EQ(t.c_cc[VSTOP], 0x13);
        // DTR/DSR handshaking has no Linux form; it is recorded, and the open still works.
        EXPECT_EQ(handler.ignoredSettings().dtrDsrHandshake, c.dsrHandshake);
        // A pseudo-terminal has no modem lines to set.
        EXPECT_TRUE(handler.ignoredSettings().modemLines);
    }
}

TEST_F(SerialLineTest, TimeoutsOfAnOpenPortAndAfterEachCall)
{
    CWinRs232PortHandler handler;
    CRs232Param p(portName().c_str(), 115200, STOPBITS_ONE, 8, PARITY_NONE, SWFLOW_NONE);
    ASSERT_EQ(handler.openConn(&p, true), 0);
    EXPECT_EQ(handler.timeouts().readIntervalTimeout, 0xFFFFu);
    EXPECT_EQ(handler.timeouts().readTotalConstant, 3000u);
    EXPECT_EQ(handler.timeouts().readTotalMultiplier, 0u);
    EXPECT_EQ(handler.timeouts().writeTotalConstant, 3000u);
    const unsigned char byte = 0x30;
    unsigned long osError = 0;
    ASSERT_EQ(handler.sendMsg(&byte, 1, 10000, &osError), 0);
    EXPECT_EQ(handler.timeouts().writeTotalConstant, 10000u);
    EXPECT_EQ(handler.timeouts().writeTotalMultiplier, 0u);
    unsigned char buffer[1];
    handler.getReply(buffer, 1, 50, &osError);
    EXPECT_EQ(handler.timeouts().readTotalConstant, 50u);
    EXPECT_EQ(handler.timeouts().readTotalMultiplier, 1u);
}

} // namespace
