#pragma once

#include "shell/Ports.h"

namespace marovel::gtk {

// Developer mode's writer: a thread per echo that writes its lines to file
// descriptor 2 as they come, blocking there as the reader of standard error
// likes. The thread ends with the echo; at exit one still writing is left
// behind with the process.
class StandardErrorEcho final : public ErrorStreamPort {
public:
    void copyToStandardError(std::shared_ptr<OutputEcho> echo) override;
};

}  // namespace marovel::gtk
