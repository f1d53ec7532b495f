// The faults of the command line, counted per command and per section over the whole run.
#include "FaultPlan.h"

#include <algorithm>
#include <vector>

namespace sim {

namespace {

bool hits(const CountedFault& fault, Command command, unsigned nth)
{
    // A fault with nth 0 hits every request of its command; any other nth hits only that one
    // request.
    return fault.command == command && (fault.nth == 0 || fault.nth == nth);
}

const CountedFault* firstHit(const std::vector<CountedFault>& faults, Command command, unsigned nth)
{
    for (const CountedFault& f : faults) {
        if (hits(f, command, nth))
            return &f;
    }
    return nullptr;
}

} // namespace

FaultPlan::FaultPlan(const SimOptions& options) : m_options(options)
{
}

unsigned FaultPlan::count(Command command)
{
    // operator[] starts an unseen command at 0, so the first request of each command gets number
    // 1.
    return ++m_counts[command];
}

InjectedFault FaultPlan::faultFor(Command command, unsigned nth) const
{
    // The lists are checked drop first, then silence, then refusal. Within each list the first
    // matching entry is taken, which decides which refusal status is used.
    if (firstHit(m_options.drops, command, nth) != nullptr)
        return {FaultKind::DropLink, {}};
    if (firstHit(m_options.silences, command, nth) != nullptr)
        return {FaultKind::Silence, {}};
    if (const CountedFault* refusal = firstHit(m_options.refusals, command, nth))
        return {FaultKind::Refusal, refusal->status};
    return {};
}

bool FaultPlan::spoilCrc(int section)
{
    const auto it = m_options.badCrcSections.find(section);
    if (it == m_options.badCrcSections.end())
        return false;
    // A limit of 0 spoils every reading of the section.
    if (it->second == 0)
        return true;
    // With a limit of N, the first N readings are spoiled and every later one is true. For
    // example, with 2 the third reading reports the real CRC.
    unsigned& used = m_spoiledCrcs[section];
    if (used >= it->second)
        return false;
    ++used;
    return true;
}

std::uint16_t FaultPlan::reportedCrc16(int section, std::uint16_t crc)
{
    // XOR with a non-zero pattern changes every spoiled value, so a spoiled reading never equals
    // the real CRC.
    return spoilCrc(section) ? static_cast<std::uint16_t>(crc ^ 0xA5A5) : crc;
}

std::uint32_t FaultPlan::reportedCrc32(int section, std::uint32_t crc)
{
    return spoilCrc(section) ? crc ^ 0xA5A5A5A5u : crc;
}

std::string FaultPlan::reading(Command command, const std::string& text, unsigned nth) const
{
    const auto& differing = m_options.differingSecondReadings;
    const bool differs = std::find(differing.begin(), differing.end(), command) != differing.end();
    // Odd readings and empty text come back unchanged, so only readings 2, 4, 6 and so on are
    // altered.
    if (!differs || nth % 2 != 0 || text.empty())
        return text;
    std::string changed = text;
    char& last = changed.back();
    // A last digit is stepped by one, wrapping 9 to 0 (so "1234" becomes "1235"), and any other
    // last character becomes 'X'.
    last = (last >= '0' && last <= '9') ? static_cast<char>('0' + (last - '0' + 1) % 10) : 'X';
    return changed;
}

} // namespace sim
