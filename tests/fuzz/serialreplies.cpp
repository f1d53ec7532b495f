// The serial command set's handling of what a scanner answers: every command that reads a
// reply, run by the real CSerialCommands over a real pseudo-terminal whose far end holds
// the fuzzer's bytes. No scripted peer has to play along: the whole reply stream is written
// into the terminal at once, right after the port is opened (opening purges it), and the
// commands read their replies from it. On a link opened for flash mode the opening itself
// asks whether the scanner is in flash mode, so there the stream is written as soon as that
// first request arrives. Covered: the part-id hex decode and parseIds, the configuration
// record with its three query operations, upload decoding in and out of flash mode, the
// release-one replies with their decoding, part number, serial number, class and model,
// flash size, CRC digits, the status judgements and the switch into flash mode.
//
// Input: the first byte chooses the link (bit 0: opened for flash mode, the probe answered
// by the first reply bytes; else opened on the operating line settings), the operation
// (bits 1-4) and a variant (bits 5-7: the upload length, or which status command). The rest
// is the byte stream the scanner sends, padded with zero bytes so that no read waits out a
// time-out for want of bytes.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "engine/Result.h"
#include "engine/commands/SerialCommands.h"
#include "engine/config/ConfigParam.h"
#include "engine/config/ParamObj.h"
#include "engine/run/ReleaseOneReply.h"
#include "engine/util/ScanUtility.h"

namespace {

constexpr int kCom = 7;
// What the terminal takes in one go without a reader (its line buffer holds 4 KiB).
constexpr std::size_t kStreamBytes = 3072;
constexpr std::size_t kReplyBuffer = 1000;
constexpr std::uint16_t kUploadLengths[] = {0, 1, 2, 16, 64, 255, 996, 1001};
constexpr COMMANDS kStatusCommands[] = {SELECT_FLASH_SECTION, ERASE_SECTION, SELECT_FLASH_SECTION_OFFSET,
                                        UPDATE_DEVICE, RESET, INCREMENT_FLASH_COUNTER, SWITCH_TO_FLASH_MODE,
                                        DOWNLOAD_TO_SECTION_OFFSET};

// The scanner's end of a pseudo-terminal linked as COM kCom. It keeps the terminal's own
// side open in raw mode, so the bytes written before the tool opens it are neither echoed
// nor edited as a line, and stay there while the tool closes and opens the port again.
class Terminal {
public:
    Terminal()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        FUZZ_CHECK(master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0);
        const char* slave = ::ptsname(master_);
        FUZZ_CHECK(slave != nullptr);
        slave_ = ::open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
        FUZZ_CHECK(slave_ >= 0);
        termios raw{};
        FUZZ_CHECK(::tcgetattr(slave_, &raw) == 0);
        ::cfmakeraw(&raw);
        FUZZ_CHECK(::tcsetattr(slave_, TCSANOW, &raw) == 0);
        const std::filesystem::path links = std::filesystem::path(std::getenv("QLXKV_PREFIX")) / "dosdevices";
        std::filesystem::create_directories(links);
        link_ = links / ("com" + std::to_string(kCom));
        std::error_code ignored;
        std::filesystem::remove(link_, ignored);
        std::filesystem::create_symlink(slave, link_);
    }
    ~Terminal()
    {
        stop_ = true;
        if (answer_.joinable())
            answer_.join();
        std::error_code ignored;
        std::filesystem::remove(link_, ignored);
        ::close(slave_);
        ::close(master_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // The terminal hands written bytes on to its line buffer in the background, so a write
    // may take only part of them for the moment: wait for room and go on.
    void send(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            FUZZ_CHECK(n < 0 && (errno == EAGAIN || errno == EINTR));
            pollfd room{master_, POLLOUT, 0};
            FUZZ_CHECK(::poll(&room, 1, 1000) > 0);
        }
    }

    // Writes bytes once the tool has sent its first request.
    void sendOnFirstRequest(std::string bytes)
    {
        answer_ = std::thread([this, bytes = std::move(bytes)] {
            while (!stop_) {
                pollfd request{master_, POLLIN, 0};
                if (::poll(&request, 1, 5) > 0 && (request.revents & POLLIN) != 0) {
                    char sink[64];
                    while (::read(master_, sink, sizeof sink) > 0) {
                    }
                    send(bytes);
                    return;
                }
            }
        });
    }

private:
    std::atomic<bool> stop_{false};
    std::thread answer_;
    int master_ = -1;
    int slave_ = -1;
    std::filesystem::path link_;
};

void configure(CConfigParam& config)
{
    CCurrentComParam* com = config.getCurrentComParam();
    com->setPortType("RS-232");
    com->setComPort(kCom);
    com->setBaud(9600);
    com->setDataBits(8);
    com->setStopBits(1);
    com->setParity("NONE");
    com->setSwFlow("NONE");
    com->setTerminatorByte(3);
    com->setBcc(true);
    CMiscParam* misc = config.getMiscParam();
    misc->setMsgWait(5);
    misc->setEnumerateWait(1);
    misc->setLanguage("ENU");
    misc->setTraceLevel(2); // every byte of every exchange goes through the trace formatting
    config.addFlashParam("00")->setFlashRetry(2);
    config.setFlashMap("00");
}

// The checks every command owes its caller: the caller's buffer is neither replaced nor
// resized.
void checkBlock(const CParamObj& param, const std::uint8_t* buffer)
{
    FUZZ_CHECK(param.data.size() == kReplyBuffer);
    FUZZ_CHECK(param.data.data() == buffer);
}

// A query's text buffer with a guard behind it: cut, terminated, never overrun.
void runQuery(CSerialCommands& commands, CParamObj& param, int which)
{
    char text[16 + 16];
    std::memset(text, 0x5A, sizeof text);
    const std::uint16_t result = which == 0   ? commands.queryScannerModel(&param, text, 16)
                                 : which == 1 ? commands.queryFirmwareVersion(&param, text, 16)
                                              : commands.querySerialNumber(&param, text, 16);
    for (std::size_t i = 16; i < sizeof text; ++i)
        FUZZ_CHECK(text[i] == 0x5A);
    if (result == 0)
        FUZZ_CHECK(std::memchr(text, '\0', 16) != nullptr);
}

bool isUpperHexPair(const char* text)
{
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    return text != nullptr && std::strlen(text) == 2 && hex(text[0]) && hex(text[1]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t control = data[0];
    std::string stream(fuzzsupport::textOf(data + 1, std::min(size - 1, kStreamBytes)));
    stream.resize(kStreamBytes, '\0');

    const std::filesystem::path home = fuzzsupport::workFolder();
    const std::filesystem::path folder = fuzzsupport::freshFolder("serialreplies");
    std::filesystem::create_symlink(fuzzsupport::shippedData("kvmsgs.xml"), folder / "kvmsgs.xml");
    std::filesystem::create_symlink(fuzzsupport::shippedData("kvmsgs.xsd"), folder / "kvmsgs.xsd");
    std::filesystem::current_path(folder);
    {
        Terminal terminal;
        const bool flashLink = (control & 1) != 0;
        if (flashLink)
            terminal.sendOnFirstRequest(stream);
        CConfigParam config;
        configure(config);
        CScanUtility utility(&config);
        utility.initialize();
        CSerialCommands commands;
        const std::uint16_t opened = flashLink ? commands.initialize(&config, &utility, kCom)
                                               : commands.initCurrentCom(&config, &utility, kCom);
        FUZZ_CHECK(opened == 0);
        if (!flashLink)
            terminal.send(stream);

        CParamObj param;
        param.data.assign(kReplyBuffer, 0);
        const std::uint8_t* buffer = param.data.data();
        param.waitTime = 2;
        param.modeWaitTime = 0;
        const unsigned variant = control >> 5;
        switch ((control >> 1) & 0x0F) {
        case 0:
            if (commands.invokeCmd(REQUEST_PART_ID, &param) == 0) {
                FUZZ_CHECK(commands.parseIds(param.data.data()) == 0);
                FUZZ_CHECK(isUpperHexPair(config.getFlashMap()));
                FUZZ_CHECK(isUpperHexPair(config.getEepromMap()));
            }
            break;
        case 1:
            commands.invokeCmd(REQUEST_PART_NUMBER, &param);
            break;
        case 2:
        case 3:
        case 4:
            runQuery(commands, param, ((control >> 1) & 0x0F) - 2);
            break;
        case 5:
        case 6:
            if (commands.invokeCmd(((control >> 1) & 1) != 0 ? RELEASE_ONE_SCANNER_SCALE : RELEASE_ONE_SCANNER_ONLY,
                                   &param) == 0) {
                const char* reply = param.text();
                const ReleaseOneReply decoded = decodeReleaseOneReply(std::string_view(reply, strnlen(reply, kReplyBuffer)));
                FUZZ_CHECK(decoded.result == 57 || decoded.result == 75);
            }
            break;
        case 7:
            commands.invokeCmd(REQUEST_SERIAL_NUMBER, &param);
            break;
        case 8:
            commands.invokeCmd(REQUEST_CLASS_MODEL, &param);
            break;
        case 9:
            commands.invokeCmd(REQUEST_FLASH_SIZE, &param);
            break;
        case 10:
        case 11: {
            param.length = kUploadLengths[variant];
            const std::uint16_t result = commands.invokeCmd(UPLOAD_FROM_SECTION_OFFSET, &param);
            if (param.length > kReplyBuffer)
                FUZZ_CHECK(result == Result::OutOfMemory);
            break;
        }
        case 12:
            commands.invokeCmd(GET_CRC16, &param);
            break;
        case 13:
            commands.invokeCmd(GET_CRC32, &param);
            break;
        case 14:
            param.length = 4;
            param.extra.assign(4, 0x11);
            commands.invokeCmd(kStatusCommands[variant], &param);
            break;
        case 15:
            commands.CheckFlashStatus();
            break;
        }
        checkBlock(param, buffer);
        commands.close();
    }
    std::filesystem::current_path(home);
    return 0;
}
