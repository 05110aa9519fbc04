// alert(), confirm(), prompt(), the leave-page question and window.print():
// put to the app, whose answers are applied without opening a window.
// Without an app each is dismissed and printing opens nothing.
#include "platform/gtk/WorkspaceView.h"
#include "platform/gtk/Signals.h"
#include "platform/gtk/WebViewSignals.h"
#include "shell/MarovelApp.h"

namespace marovel::gtk {

namespace {

ScriptDialogKind dialogKind(WebKitScriptDialogType type) {
    switch (type) {
        case WEBKIT_SCRIPT_DIALOG_ALERT: return ScriptDialogKind::Alert;
        case WEBKIT_SCRIPT_DIALOG_CONFIRM: return ScriptDialogKind::Confirm;
        case WEBKIT_SCRIPT_DIALOG_PROMPT: return ScriptDialogKind::Prompt;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: return ScriptDialogKind::BeforeUnloadConfirm;
    }
    return ScriptDialogKind::Alert;
}

void apply(WebKitScriptDialog* dialog, const ScriptDialogAnswer& reply) {
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog, reply.confirmed);
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            // A prompt given no text answers null.
            if (!reply.promptIsNull) webkit_script_dialog_prompt_set_text(dialog, "");
            break;
        case WEBKIT_SCRIPT_DIALOG_ALERT: break;
    }
}

}  // namespace

void connectScriptDialogs(WorkspaceView& view, std::weak_ptr<MarovelApp> app) {
    connect<signals::ScriptDialog>(view.widget(), [app](WebKitWebView*, WebKitScriptDialog* dialog) {
        const ScriptDialogKind kind = dialogKind(webkit_script_dialog_get_dialog_type(dialog));
        auto locked = app.lock();
        apply(dialog, locked ? locked->runScriptDialog(kind) : ScriptDialogAnswer{});
        // Handled: WebKit shows nothing of its own.
        return TRUE;
    });
    // TRUE stops the print operation before its window opens.
    connect<signals::Print>(view.widget(), [app](WebKitWebView*, WebKitPrintOperation*) {
        auto locked = app.lock();
        return gboolean(!(locked && locked->printRequested()));
    });
}

}  // namespace marovel::gtk
