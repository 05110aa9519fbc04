// Removes what pages kept in their own file system (the origin-private
// file system: navigator.storage.getDirectory()). WebKitGTK 2.50's
// website data manager cannot: WebKitWebsiteDataTypes has no flag for it,
// so clearing WEBKIT_WEBSITE_DATA_ALL leaves every origin's "FileSystem"
// folder (<base data directory>/storage/<top origin>/<origin>/FileSystem)
// in place, and with it every file an earlier run wrote.
#pragma once

#include <functional>
#include <string>

namespace marovel::gtk {

// Removes those folders off the main thread, then runs `done` on it. Only
// for data no page of this run has opened yet.
void removePageFileSystems(std::string baseDataDirectory, std::function<void()> done);

}  // namespace marovel::gtk
