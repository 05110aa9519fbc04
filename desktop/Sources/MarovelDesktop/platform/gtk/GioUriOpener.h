#pragma once

#include "shell/Ports.h"

namespace marovel::gtk {

// Hands an address to the desktop's default handler for its scheme.
class GioUriOpener final : public UriOpener {
public:
    void open(const std::string& uri) override;
};

}  // namespace marovel::gtk
