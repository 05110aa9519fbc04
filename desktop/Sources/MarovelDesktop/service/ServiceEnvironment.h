// The environment the service is started with. Nothing of the host's own
// environment is passed on.
#pragma once

#include "service/DesktopConfig.h"
#include "service/ServiceLayout.h"

#include <map>
#include <optional>
#include <string>

namespace marovel {

// The seven fixed variables, plus MAROVEL_DATA_DIR, MAROVEL_DATA_MARKER and
// MAROVEL_RVC_DIR for each field the configuration has.
std::map<std::string, std::string> serviceEnvironment(const ServiceLayout& layout,
                                                      const std::string& homeDirectory,
                                                      long hostProcessId,
                                                      const std::optional<DesktopConfig>& config);

}  // namespace marovel
