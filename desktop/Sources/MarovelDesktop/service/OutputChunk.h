// The reader side of the output monitor: what runs on the launcher's
// background thread for each read of the service's output, before the read
// is handed to the main thread.
#pragma once

#include <string>
#include <string_view>

namespace marovel {

// Decodes one read and drops what can never reach the tail.
std::string prepareOutputChunk(std::string_view bytes);

}  // namespace marovel
