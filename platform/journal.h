// Journal facility: the systemd journal, which keeps each entry as named fields
// ("MESSAGE=...", "PRIORITY=3", "MESSAGE_ID=...") so that a technician can select the
// events of one kind with journalctl MESSAGE_ID=... instead of searching texts.
#pragma once
#include <string>
#include <vector>

namespace platform {

// Sends one entry made of "NAME=value" fields. False when no journal takes it (no journal
// runs on this machine, or it refused the entry); the caller then falls back to syslog.
bool sendToJournal(const std::vector<std::string>& fields);

} // namespace platform
