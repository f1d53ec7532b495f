// The simulated scanner's trace: one line per request, reply and link event, with the
// time since start, the direction ("<" from the client, ">" to it, "#" an event), the
// bytes in hex and the request's name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sim {

class Trace {
public:
    Trace() = default;
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    bool open(const std::string& path);
    void bytes(char direction, const std::vector<std::uint8_t>& bytes, const std::string& name,
               const std::string& note = {});
    void event(const std::string& text);

private:
    double elapsed() const;
    std::FILE* m_file = nullptr;
};

} // namespace sim
