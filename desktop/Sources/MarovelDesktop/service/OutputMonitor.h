// The reader side of the output monitor: what runs on the launcher's
// background thread for each read of the service's output.
#pragma once

#include "platform/Ports.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace marovel {

class MarovelApp;

// Decodes one read and drops what can never reach the tail.
std::string prepareOutputChunk(std::string_view bytes);

// The output reader: ignores end of file (an empty read), prepares each
// read and posts it to `queue`, which hands it to consumeOutput while the
// app still exists. `queue` must outlive the reader's last call.
std::function<void(std::string_view)> makeOutputReader(std::weak_ptr<MarovelApp> app,
                                                       MainQueue& queue);

}  // namespace marovel
