// A machine without the HID library: the port library loads, the handler constructs, and
// opening simply fails - nothing crashes and nothing is written.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "ports/usbhid/WinUsbPortHandler.h"

TEST(UsbPortWithoutLibrary, ConstructsAndNeverOpens)
{
    // This program is run without the stand-in on the library path; a machine that has the
    // real library installed still has no scanner of the maker, so opening fails either way.
    void* real = dlopen(platform::HidLibrary::kLibraryFile, RTLD_NOW | RTLD_LOCAL);
    const bool libraryPresent = real != nullptr;
    if (real != nullptr)
        dlclose(real);

    CWinUsbPortHandler handler;
    EXPECT_EQ(handler.CheckFunctions(), libraryPresent);
    CUsbParam param;
    EXPECT_EQ(handler.openConn(&param), 1);
    EXPECT_FALSE(handler.isOpen());
    EXPECT_EQ(handler.getMaxOutputLength(), 0u);
    const unsigned char message[3] = {0x35, 0x1D, 0x00};
    unsigned long osError = 0;
    EXPECT_EQ(handler.sendMsg(message, 3, 3000, &osError), 1);
    unsigned char reply[64] = {};
    EXPECT_EQ(handler.getReply(reply, 64, 10, &osError), 1);
    EXPECT_EQ(osError, 0u);
}
