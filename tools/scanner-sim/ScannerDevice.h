// The scanner's side of the serial protocol: how long a request is, and what the
// scanner answers and does. No I/O here: main.cpp moves the bytes.
//
// Requests: the flash protocol ("0U", a command character, parameters), the
// configuration request ("0A") and the two release-one requests ("3310200", "310200"),
// the last three framed by an optional prefix byte, a terminator and a check character
// and padded with zero bytes to 6, 10 and 9 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FaultPlan.h"
#include "FlashMemory.h"
#include "SimOptions.h"

namespace sim {

using Bytes = std::vector<std::uint8_t>;

// What to do with a request.
struct Action {
    Command command = Command::Unknown;
    Bytes reply;
    bool silent = false;       // read it, answer nothing
    bool dropLink = false;     // close the link without an answer (after the reply, if any)
    bool reenumerate = false;  // after the reply: drop the link, come back in flash mode
    std::string note;          // why, for the trace
};

class ScannerDevice {
public:
    enum class Frame {
        NeedMore,   // not enough bytes to tell
        Skip,       // the first byte starts no request: drop it
        Complete,   // *length bytes make one request
        Drain,      // a download without a selected offset: its length is unknown
    };

    ScannerDevice(const SimOptions& options, FlashMemory& memory);

    Frame frame(const Bytes& buffered, std::size_t* length) const;
    Command classify(const Bytes& request) const;
    // Answers one complete request, faults included.
    Action handle(const Bytes& request);
    // Answer to a download that was drained because no offset was selected.
    Action handleDrainedDownload();

    bool inFlashMode() const { return m_flashMode; }
    void enterFlashMode() { m_flashMode = true; }
    unsigned flashCounter() const { return m_flashCounter; }

private:
    // One request as the steps that answer it see it: which request of its command it is
    // matters to the faults.
    struct Request {
        Command command;
        const Bytes& bytes;
        unsigned nth;
    };

    Action injected(Command command, const InjectedFault& fault) const;
    Action answer(const Request& request);
    // The steps of the answers, one per request (answer() holds the table).
    Action switchToFlashMode(const Request& request);
    Action answerPartNumber(const Request& request);
    Action answerPartId(const Request& request);
    Action answerSerialNumber(const Request& request);
    Action answerClassModel(const Request& request);
    Action selectSection(const Request& request);
    Action answerCrc(const Request& request);
    Action eraseSection(const Request& request);
    Action selectOffset(const Request& request);
    Action download(const Request& request);
    Action updateSection(const Request& request);
    Action upload(const Request& request);
    Action resetScanner(const Request& request);
    Action countFlash(const Request& request);
    Action answerFlashSize(const Request& request);
    Action answerConfiguration(const Request& request);
    Action answerReleaseScannerScale(const Request& request);
    Action answerReleaseScannerOnly(const Request& request);

    bool flashOpAllowed() const { return m_flashMode || m_options.flashOpsInNormalMode; }
    Bytes status(const char* two) const;
    Bytes partIdReply() const;
    Bytes fixedText(const std::string& text, std::size_t length) const;
    Action framedReply(Command command, const Bytes& request, const std::string& body);
    std::string configurationBody() const;
    std::string releaseBody(std::size_t length) const;
    // The part number it reports: the updated one once a reset has started flashed firmware.
    const std::string& partNumber() const
    {
        return m_runsUpdate && !m_options.updatedPartNumber.empty() ? m_options.updatedPartNumber : m_options.partNumber;
    }

    const SimOptions& m_options;
    FlashMemory& m_memory;
    FaultPlan m_faults;
    bool m_flashMode = false;
    bool m_runsUpdate = false;   // reset after a flash write
    unsigned m_flashCounter = 0;
    int m_section = -1;          // selected section, -1 none
    bool m_offsetSelected = false;
    std::size_t m_offset = 0;
    std::size_t m_length = 0;
    bool m_pending = false;      // downloaded, waiting for the update
    Bytes m_pendingBytes;
    std::size_t m_pendingOffset = 0;
};

} // namespace sim
