// Small helpers shared by the run's steps: the
// existence check of the files a run must not overwrite, the configured port type.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "engine/config/ConfigParam.h"

namespace run {

inline constexpr const char* kEventSource = "QLXKVFlash";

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
