/*
 * Hands closures posted from any thread to the thread that iterates GLib's default main context.
 * post appends to a deque under the mutex and attaches an idle source only when none is pending;
 * drain pops from the front until the deque is empty or its time slice is spent. postAfter
 * bypasses the deque and gives each closure a timeout source of its own.
 */
#include "platform/gtk/GlibMainQueue.h"

#include "glib/GlibPtr.h"

namespace marovel::gtk {

struct GlibMainQueue::Shared {
    std::mutex mutex;
    std::deque<std::function<void()>> items;
    // True from the post that attaches a source until drain finds the deque empty; posts in
    // between only append.
    bool scheduled = false;
    bool closed = false;
    GMainContext* context = nullptr;
};

GlibMainQueue::GlibMainQueue() : shared_(std::make_shared<Shared>()) {
    shared_->context = g_main_context_default();
}

GlibMainQueue::~GlibMainQueue() {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    // Pending work is dropped without running. A source still attached holds its own reference to
    // Shared, finds the deque empty on its next pass and removes itself.
    shared_->items.clear();
}

void GlibMainQueue::post(std::function<void()> work) {
    bool schedule = false;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) return;
        shared_->items.push_back(std::move(work));
        if (!shared_->scheduled) shared_->scheduled = schedule = true;
    }
    if (!schedule) return;
    // The source owns a reference to the shared queue, freed with the source.
    auto* keep = new std::shared_ptr<Shared>(shared_);
    auto source = GRef<GSource>::adopt(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(source.get(), &GlibMainQueue::drain, keep,
                          [](gpointer p) { delete static_cast<std::shared_ptr<Shared>*>(p); });
    g_source_attach(source.get(), shared_->context);
}

gboolean GlibMainQueue::drain(gpointer data) {
    auto& shared = *static_cast<std::shared_ptr<Shared>*>(data);
    // A few milliseconds of work per pass of the main loop, then input,
    // painting, signals and D-Bus get their turn before the rest.
    constexpr gint64 budgetMicroseconds = 4000;
    const gint64 deadline = g_get_monotonic_time() + budgetMicroseconds;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->items.empty()) {
                // Reset under the same lock as the emptiness check: a post slipping in between
                // would see true, attach no source and leave its item stranded.
                shared->scheduled = false;
                return G_SOURCE_REMOVE;
            }
            work = std::move(shared->items.front());
            shared->items.pop_front();
        }
        // Run with the mutex released, so the work can call post itself without deadlocking.
        work();
        // Checked after the item, so each pass makes progress: a 10 ms item runs to its end, then
        // the source yields and stays attached.
        if (g_get_monotonic_time() >= deadline) return G_SOURCE_CONTINUE;
    }
}

void GlibMainQueue::postAfter(std::chrono::milliseconds delay, std::function<void()> work) {
    auto* payload = new std::function<void()>(std::move(work));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        payload, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace marovel::gtk
