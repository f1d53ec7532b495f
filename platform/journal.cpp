// Journal facility on libsystemd's sd_journal_sendv.
#include "platform/journal.h"

#include <sys/uio.h>
// The entry names the event, not the line of this file that sent it.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

namespace platform {

bool sendToJournal(const std::vector<std::string>& fields)
{
    std::vector<iovec> parts;
    parts.reserve(fields.size());
    for (const std::string& field : fields)
        parts.push_back(iovec{const_cast<char*>(field.data()), field.size()});
    return sd_journal_sendv(parts.data(), static_cast<int>(parts.size())) >= 0;
}

} // namespace platform
