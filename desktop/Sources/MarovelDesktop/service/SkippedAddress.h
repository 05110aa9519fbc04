// Developer mode's help for a service's author: an address the service
// printed that Marovel does not open (another host, localhost included,
// https, no port) is named once on standard error, with the form Marovel
// waits for. Dev servers print such addresses, and without the note the
// window only waits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marovel {

// The first web address in `line` that is not one Marovel opens: "http://"
// or "https://" (any letter case) and what follows up to a space, a quote
// or a bracket, with closing punctuation left off. An address that starts
// as "http://127.0.0.1:" and a digit is the service's own form and is not
// skipped.
std::optional<std::string> skippedAddressIn(std::string_view line);

// The line that names it on standard error.
std::string skippedAddressNotice(std::string_view address);

// Finds the first skipped address in the output, line by line, read by read
// (any split); only the reader thread uses it.
class SkippedAddressWatch {
public:
    // The notice, once: for the first line, ended by this read, that holds
    // a skipped address.
    std::optional<std::string> feed(std::string_view bytes);
    // The output ended: the last line without its line end is looked at.
    std::optional<std::string> finish();

private:
    std::optional<std::string> look(std::string_view line);

    std::string line_;
    bool named_ = false;
};

}  // namespace marovel
