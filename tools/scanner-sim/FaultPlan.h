// The faults the command line injects, kept in one place for both device models: which
// request of a command is dropped, left unanswered or refused, which CRC readings come
// back wrong and which second readings differ. The plan decides that a fault happens;
// each device model says how it looks on its own wire.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "SimOptions.h"

namespace sim {

enum class FaultKind {
    None,
    DropLink,  // the link (or the device) goes away without an answer
    Silence,   // the request is read and not answered
    Refusal,   // the request is answered with the status of the option
};

struct InjectedFault {
    FaultKind kind = FaultKind::None;
    std::string status;  // of a refusal: the two status characters as the option gave them
};

class FaultPlan {
public:
    explicit FaultPlan(const SimOptions& options);

    // Counts one request of command over the whole run, dropped links included; returns
    // its number among the requests of that command, from 1.
    unsigned count(Command command);
    // The fault for the nth request of command. A drop wins over a silence, a silence
    // over a refusal; among refusals the first option given.
    InjectedFault faultFor(Command command, unsigned nth) const;
    // The CRC reported for a section: spoiled while --bad-crc has readings left for it.
    std::uint16_t reportedCrc16(int section, std::uint16_t crc);
    std::uint32_t reportedCrc32(int section, std::uint32_t crc);
    // The text of the nth reading of an identity reply: with --differ for the command,
    // every second reading comes back changed in its last character.
    std::string reading(Command command, const std::string& text, unsigned nth) const;

private:
    bool spoilCrc(int section);

    const SimOptions& m_options;
    std::map<Command, unsigned> m_counts;
    std::map<int, unsigned> m_spoiledCrcs;
};

} // namespace sim
