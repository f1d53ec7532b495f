// Trace lines, flushed one by one so a test can read them while the scanner runs.
#include "Trace.h"

#include <chrono>

namespace sim {

namespace {
// Set once when the program's statics are initialized, not at open, so each trace line's time
// counts from that one moment.
const auto kStart = std::chrono::steady_clock::now();
}

Trace::~Trace()
{
    if (m_file != nullptr)
        std::fclose(m_file);
}

bool Trace::open(const std::string& path)
{
    // Append mode keeps lines from earlier runs in the same file.
    m_file = std::fopen(path.c_str(), "a");
    return m_file != nullptr;
}

double Trace::elapsed() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - kStart).count();
}

void Trace::bytes(char direction, const std::vector<std::uint8_t>& data, const std::string& name,
                  const std::string& note)
{
    // Without a successful open, tracing does nothing.
    if (m_file == nullptr)
        return;
    std::fprintf(m_file, "%10.3f %c", elapsed(), direction);
    for (std::uint8_t b : data)
        std::fprintf(m_file, " %02X", b);
    // For example, 1.234 s after start, '<' with bytes 41 03 and name Reset gives "     1.234 < 41
    // 03  Reset"; a note adds " ; " and the note.
    std::fprintf(m_file, "  %s%s%s\n", name.c_str(), note.empty() ? "" : " ; ", note.c_str());
    std::fflush(m_file);
}

void Trace::event(const std::string& text)
{
    if (m_file == nullptr)
        return;
    std::fprintf(m_file, "%10.3f # %s\n", elapsed(), text.c_str());
    std::fflush(m_file);
}

} // namespace sim
