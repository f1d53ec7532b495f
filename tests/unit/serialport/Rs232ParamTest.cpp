// CRs232Param: construction, copies, and texts that do not fit their fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ports/rs232/Rs232Param.h"

namespace {

// Pre-filling with 'x' means the returned string ends only where GetComPortName put a terminator;
// the buffer has room for kMaxPortName characters plus that terminator.
std::string nameOf(CRs232Param& p)
{
    char buffer[CRs232Param::kMaxPortName + 1];
    std::memset(buffer, 'x', sizeof buffer);
    p.GetComPortName(buffer);
    return buffer;
}

// Same check for the type text, with room for kMaxPortType characters plus the terminator.
std::string typeOf(CRs232Param& p)
{
    char buffer[CRs232Param::kMaxPortType + 1];
    std::memset(buffer, 'x', sizeof buffer);
    p.GetComPortType(buffer);
    return buffer;
}

TEST(Rs232ParamTest, DefaultIsEmptyWithEveryNumberZero)
{
    CRs232Param p;
    EXPECT_EQ(nameOf(p), "");
    EXPECT_EQ(typeOf(p), "");
    EXPECT_EQ(p.GetBaudRate(), 0u);
    EXPECT_EQ(p.GetDataBits(), 0);
    EXPECT_EQ(p.GetStopBits(), 0);
    EXPECT_EQ(p.GetParity(), 0);
    EXPECT_EQ(p.GetSWFlow(), 0);
}

TEST(Rs232ParamTest, EnumerationValuesAreTheStoredOnes)
{
    // STOPBITS_ONE, PARITY_EVEN and SWFLOW_XONXOFF are 0, so the default-constructed object above
    // reads as those three.
    EXPECT_EQ(STOPBITS_ONE, 0);
    EXPECT_EQ(STOPBITS_ONE5, 1);
    EXPECT_EQ(STOPBITS_TWO, 2);
    EXPECT_EQ(PARITY_EVEN, 0);
    EXPECT_EQ(PARITY_MARK, 1);
    EXPECT_EQ(PARITY_NONE, 2);
    EXPECT_EQ(PARITY_ODD, 3);
    EXPECT_EQ(PARITY_SPACE, 4);
    EXPECT_EQ(SWFLOW_XONXOFF, 0);
    EXPECT_EQ(SWFLOW_HARDWARE, 1);
    EXPECT_EQ(SWFLOW_NONE, 2);
}

TEST(Rs232ParamTest, ConstructorsCopiesAndAssignmentKeepEveryField)
{
    // The six-argument constructor leaves the type text empty.
    CRs232Param six("\\\\.\\COM3", 9600, STOPBITS_TWO, 7, PARITY_ODD, SWFLOW_HARDWARE);
    EXPECT_EQ(nameOf(six), "\\\\.\\COM3");
    EXPECT_EQ(typeOf(six), "");
    CRs232Param seven("\\\\.\\COM12", 115200, STOPBITS_ONE5, 8, PARITY_SPACE, SWFLOW_XONXOFF, "QLX-USB");
    CRs232Param copy(seven);
    CRs232Param assigned;
    assigned = seven;
    for (CRs232Param* p : {&seven, &copy, &assigned}) {
        EXPECT_EQ(nameOf(*p), "\\\\.\\COM12");
        EXPECT_EQ(typeOf(*p), "QLX-USB");
        EXPECT_EQ(p->GetBaudRate(), 115200u);
        EXPECT_EQ(p->GetDataBits(), 8);
        EXPECT_EQ(p->GetStopBits(), STOPBITS_ONE5);
        EXPECT_EQ(p->GetParity(), PARITY_SPACE);
        EXPECT_EQ(p->GetSWFlow(), SWFLOW_XONXOFF);
    }
    // A copy is independent of its source.
    seven.SetComPortName("\\\\.\\COM1");
    // Changing the source afterwards leaves the copy's name and baud rate as they were.
    seven.SetBaudRate(4800);
    EXPECT_EQ(nameOf(copy), "\\\\.\\COM12");
    EXPECT_EQ(copy.GetBaudRate(), 115200u);
}

TEST(Rs232ParamTest, LongTextsAreCutAndNullTextsEmpty)
{
    CRs232Param p;
    p.SetComPortName(std::string(300, 'N').c_str());
    // 300 characters are cut to exactly kMaxPortName.
    EXPECT_EQ(nameOf(p), std::string(CRs232Param::kMaxPortName, 'N'));
    p.SetComPortType("QLX-USB-TOO-LONG");
    // The 16-character type is cut to its first ten characters.
    EXPECT_EQ(typeOf(p), "QLX-USB-TO");
    // A null text clears the field to empty instead of keeping the old value.
    p.SetComPortName(nullptr);
    p.SetComPortType(nullptr);
    EXPECT_EQ(nameOf(p), "");
    EXPECT_EQ(typeOf(p), "");
    p.GetComPortName(nullptr);  // ignored, no crash
}

} // namespace
