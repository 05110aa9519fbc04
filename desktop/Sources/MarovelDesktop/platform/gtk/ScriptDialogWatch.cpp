// alert(), confirm(), prompt(), the leave-page question and window.print():
// answered by the core's rule without opening a window.
#include "platform/gtk/Signals.h"
#include "platform/gtk/WebViewSignals.h"
#include "platform/gtk/WorkspaceView.h"
#include "webpolicy/ScriptDialogs.h"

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

void connectScriptDialogs(WorkspaceView& view) {
    connect<signals::ScriptDialog>(view.widget(), [](WebKitWebView*, WebKitScriptDialog* dialog) {
        apply(dialog, answerScriptDialog(dialogKind(webkit_script_dialog_get_dialog_type(dialog))));
        // Handled: WebKit shows nothing of its own.
        return TRUE;
    });
    // TRUE stops the print operation before its window opens.
    connect<signals::Print>(view.widget(),
                            [](WebKitWebView*, WebKitPrintOperation*) { return gboolean(!printingAllowed()); });
}

}  // namespace marovel::gtk
