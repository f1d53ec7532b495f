// The USB HID command set's handling of what a scanner answers: every command that reads a
// reply, run by the real CUsbCommands over the real port library, whose HID library is the
// in-memory replay device of hid/ReplayHidLibrary.cpp holding the fuzzer's reports. Covered:
// the report id and length checks of the port library (short reports, reports of another
// id, devices that do not number their reports), the status prefixes of every command, the
// part-id decode and parseIds, the configuration record with its three queries, serial
// number, class and model, flash size, the polled CRCs, erase and update, offsets, download
// acknowledgements, upload blocks in every length, reset, the flash counter and the switch
// into flash mode with its re-open.
//
// Input: byte 0 chooses the operation (bits 0-4) and a variant (bits 5-7: the upload length,
// or the offset form); byte 1 the device (bits 0-1: the report descriptor; bit 2: the link
// opened for flash mode, whose probe takes the first report). The rest is the input reports
// the device delivers in turn, each one length byte and that many bytes, as hidraw hands
// them over (report id first when the device numbers its reports).
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "engine/Result.h"
#include "engine/commands/UsbCommands.h"
#include "engine/config/ConfigParam.h"
#include "engine/config/ParamObj.h"
#include "engine/util/ScanUtility.h"
#include "maker/MakerIds.h"

namespace {

constexpr std::size_t kReplyBuffer = 1000;
constexpr std::uint16_t kUploadLengths[] = {0, 1, 58, 59, 60, 118, 996, 1001};
constexpr std::uint32_t kOffsets[] = {0, 0x10, 0xFFFF, 0x10000, 0x123456, 0xFFFFFFFF, 62, 1000};

using Bytes = std::vector<std::uint8_t>;

// The scanner's collection as the simulated scanner describes it, the same without report
// ids, and the same behind a report of one-bit outputs and an input array.
const Bytes kScannerReports{0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x85, 0x02, 0x09, 0x01, 0x95, 0x40,
                            0x81, 0x02, 0x85, 0x04, 0x09, 0x02, 0x95, 0x40, 0x91, 0x02};
const Bytes kUnnumberedReports{0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x09, 0x01, 0x95, 0x40,
                               0x81, 0x02, 0x09, 0x02, 0x95, 0x40, 0x91, 0x02};
const Bytes kButtonReports{0x85, 0x03, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x05, 0x19, 0x10, 0x29, 0x14,
                           0x91, 0x02, 0x95, 0x03, 0x91, 0x03, 0x85, 0x01, 0x26, 0xFF, 0x00, 0x75, 0x08,
                           0x95, 0x06, 0x19, 0x00, 0x29, 0xFF, 0x81, 0x00};

Bytes descriptor(unsigned layout)
{
    Bytes d{0x06, 0x45, 0xFF, 0x0A, 0x00, 0x4A, 0xA1, 0x01};
    if (layout == 2)
        d.insert(d.end(), kButtonReports.begin(), kButtonReports.end());
    const Bytes& reports = layout == 1 ? kUnnumberedReports : kScannerReports;
    d.insert(d.end(), reports.begin(), reports.end());
    d.push_back(0xC0);
    return d;
}

struct ReplayDevice {
    void (*reset)(unsigned short, unsigned short, const unsigned char*, size_t) = nullptr;
    void (*addReport)(const unsigned char*, size_t) = nullptr;
};

// Loaded once, before the port library first binds the HID library, and kept loaded.
const ReplayDevice& replayDevice()
{
    static const ReplayDevice device = [] {
        ReplayDevice d;
        void* module = ::dlopen(QLXKV_REPLAY_HID_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
        if (module == nullptr)
            std::fprintf(stderr, "%s\n", ::dlerror());
        FUZZ_CHECK(module != nullptr);
        d.reset = reinterpret_cast<decltype(d.reset)>(::dlsym(module, "replayhid_reset"));
        d.addReport = reinterpret_cast<decltype(d.addReport)>(::dlsym(module, "replayhid_add_report"));
        FUZZ_CHECK(d.reset != nullptr && d.addReport != nullptr);
        return d;
    }();
    return device;
}

void configure(CConfigParam& config)
{
    CMiscParam* misc = config.getMiscParam();
    misc->setLanguage("ENU");
    misc->setTraceLevel(2); // every byte of every exchange goes through the trace formatting
    misc->setMsgWait(5);
    config.getCurrentComParam()->setPortType("IBM-USB");
    CFlashUsbParam* usb = config.getUsbParam();
    usb->setVid(maker::kUsbVendorId);
    usb->setQlxPid(maker::kUsbSerialProductId);
    usb->setUsagePage(0xFF45);
    usb->setUsage(0x4A00);
    usb->setModel("K7A1");
    CFlashParam* flash = config.addFlashParam("00");
    flash->setFlashRetry(2);
    config.addEepromParam("00");
    config.setFlashMap("00");
}

// The checks every command owes its caller: the caller's buffers are neither replaced nor
// resized.
void checkBlock(const CParamObj& param, const std::uint8_t* data, const std::uint8_t* extra)
{
    FUZZ_CHECK(param.data.size() == kReplyBuffer && param.data.data() == data);
    FUZZ_CHECK(param.extra.size() == kReplyBuffer && param.extra.data() == extra);
}

// A query's text buffer with a guard behind it: cut, terminated, never overrun.
void runQuery(CUsbCommands& commands, CParamObj& param, unsigned which)
{
    char text[64 + 16];
    std::memset(text, 0x5A, sizeof text);
    const std::uint16_t result = which == 0   ? commands.queryScannerModel(&param, text, 64)
                                 : which == 1 ? commands.queryFirmwareVersion(&param, text, 64)
                                              : commands.querySerialNumber(&param, text, 64);
    for (std::size_t i = 64; i < sizeof text; ++i)
        FUZZ_CHECK(text[i] == 0x5A);
    if (result == 0)
        FUZZ_CHECK(std::memchr(text, '\0', 64) != nullptr);
}

bool isUpperHexPair(const char* text)
{
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    return text != nullptr && std::strlen(text) == 2 && hex(text[0]) && hex(text[1]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const ReplayDevice& device = replayDevice();
    const std::uint8_t control = data[0];
    const std::uint8_t layout = data[1];
    const Bytes d = descriptor(layout & 3);
    device.reset(maker::kUsbVendorId, maker::kUsbHidDefaultProductId, d.data(), d.size());
    for (std::size_t at = 2; at < size;) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
        device.addReport(data + at + 1, length);
        at += 1 + length;
    }

    const std::filesystem::path home = fuzzsupport::workFolder();
    const std::filesystem::path folder = fuzzsupport::freshFolder("usbreplies");
    // A catalogue without texts: the shipped one would take longer to load than the replies
    // to handle, and its texts are no part of what is fuzzed here.
    fuzzsupport::writeFile(folder / "kvmsgs.xml", "<kvmessages><language langcode=\"ENU\"/></kvmessages>\n");
    std::filesystem::create_symlink(fuzzsupport::shippedData("kvmsgs.xsd"), folder / "kvmsgs.xsd");
    std::filesystem::current_path(folder);
    {
        CConfigParam config;
        configure(config);
        CScanUtility utility(&config);
        utility.initialize();
        CUsbCommands commands;
        const bool flashLink = (layout & 4) != 0;
        const std::uint16_t opened =
            flashLink ? commands.initialize(&config, &utility, 0) : commands.initCurrentCom(&config, &utility, 0);
        FUZZ_CHECK(opened == 0);
        FUZZ_CHECK(commands.getMaxDataSize() == 62);

        CParamObj param;
        param.data.assign(kReplyBuffer, 0);
        param.extra.assign(kReplyBuffer, 0x11);
        const std::uint8_t* dataBuffer = param.data.data();
        const std::uint8_t* extraBuffer = param.extra.data();
        param.waitTime = 2;
        param.modeWaitTime = 0;
        param.section = 1;
        const unsigned variant = control >> 5;
        const unsigned operation = control & 0x1F;
        switch (operation) {
        case REQUEST_PART_ID:
            if (commands.invokeCmd(REQUEST_PART_ID, &param) == 0 && commands.parseIds(param.data.data()) == 0) {
                FUZZ_CHECK(isUpperHexPair(config.getFlashMap()));
                FUZZ_CHECK(isUpperHexPair(config.getEepromMap()));
            }
            break;
        case SELECT_FLASH_SECTION_OFFSET:
        case DOWNLOAD_TO_SECTION_OFFSET:
            param.offset = kOffsets[variant];
            param.length = static_cast<std::uint16_t>(variant * 37);
            commands.invokeCmd(static_cast<COMMANDS>(operation), &param);
            break;
        case UPLOAD_FROM_SECTION_OFFSET: {
            param.length = kUploadLengths[variant];
            const std::uint16_t result = commands.invokeCmd(UPLOAD_FROM_SECTION_OFFSET, &param);
            if (param.length > kReplyBuffer)
                FUZZ_CHECK(result == Result::OutOfMemory);
            break;
        }
        case 19:
        case 20:
        case 21:
            runQuery(commands, param, operation - 19);
            break;
        case 22:
            commands.CheckFlashStatus();
            break;
        case 23:
            commands.close();
            commands.open();
            break;
        default:
            if (operation <= REQUEST_CLASS_MODEL)
                commands.invokeCmd(static_cast<COMMANDS>(operation), &param);
            break;
        }
        checkBlock(param, dataBuffer, extraBuffer);
        commands.close();
    }
    std::filesystem::current_path(home);
    return 0;
}
