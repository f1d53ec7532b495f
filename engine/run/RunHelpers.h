// Small helpers shared by the run's steps: file handles that close themselves, the
// existence check of the files a run must not overwrite, the configured port type.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "engine/config/ConfigParam.h"

namespace run {

inline constexpr const char* kEventSource = "QLXKVFlash";

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f != nullptr)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Whether the file can be opened for reading (how the run decides that a pull file exists).
inline bool fileExists(const char* name)
{
    if (std::FILE* f = std::fopen(name, "rb")) {
        std::fclose(f);
        return true;
    }
    return false;
}

// The [CURRENT COM] port type, empty when the INI gives none.
inline std::string portTypeOf(CConfigParam* config)
{
    const char* type = config->getCurrentComParam()->getPortType();
    return type != nullptr ? type : "";
}

inline const char* orEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

} // namespace run
