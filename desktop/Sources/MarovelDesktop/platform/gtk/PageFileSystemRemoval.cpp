#include "platform/gtk/PageFileSystemRemoval.h"

#include "glib/GlibPtr.h"

#include <gio/gio.h>

#include <filesystem>
#include <system_error>

namespace marovel::gtk {

namespace {

namespace fs = std::filesystem;

struct Removal {
    std::string storage;
    std::function<void()> done;
};

// Whether `folder` holds nothing but the file WebKit names its origin in.
bool onlyOriginFileIn(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename() != "origin") return false;
    return !ec;
}

void removeUnder(const fs::path& storage) {
    std::error_code ec;
    // storage/<top origin>/<origin>/FileSystem, each level a salted hash.
    for (const auto& top : fs::directory_iterator(storage, ec)) {
        if (!top.is_directory()) continue;
        std::error_code inner;
        for (const auto& origin : fs::directory_iterator(top.path(), inner)) {
            std::error_code ignored;
            fs::remove_all(origin.path() / "FileSystem", ignored);
            // WebKit removes an origin's folder once its data is gone; it
            // kept this one for the file system.
            if (onlyOriginFileIn(origin.path())) fs::remove_all(origin.path(), ignored);
        }
        std::error_code ignored;
        fs::remove(top.path(), ignored);  // only when empty
    }
}

}  // namespace

void removePageFileSystems(std::string baseDataDirectory, std::function<void()> done) {
    auto* removal = new Removal{(fs::path(baseDataDirectory) / "storage").string(), std::move(done)};
    auto task = GRef<GTask>::adopt(g_task_new(
        nullptr, nullptr,
        // On the main thread; the task data goes with the task, after this.
        [](GObject*, GAsyncResult* result, gpointer) {
            static_cast<Removal*>(g_task_get_task_data(G_TASK(result)))->done();
        },
        nullptr));
    g_task_set_task_data(task.get(), removal, [](gpointer data) { delete static_cast<Removal*>(data); });
    g_task_run_in_thread(task.get(), [](GTask* t, gpointer, gpointer data, GCancellable*) {
        removeUnder(static_cast<Removal*>(data)->storage);
        g_task_return_boolean(t, TRUE);
    });
}

}  // namespace marovel::gtk
