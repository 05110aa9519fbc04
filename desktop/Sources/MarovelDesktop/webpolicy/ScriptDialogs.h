// The page's own dialogs (alert, confirm, prompt, "leave this page?") and
// printing: the host asks the person nothing, so each is answered at once,
// as if dismissed, and no window opens. A print window would also hold the
// main loop, so that quitting did nothing while it was open.
#pragma once

namespace marovel {

enum class ScriptDialogKind { Alert, Confirm, Prompt, BeforeUnloadConfirm };

struct ScriptDialogAnswer {
    bool confirmed = false;     // confirm() and the leave-page question
    bool promptIsNull = true;   // prompt() gives null, as when cancelled
};

constexpr ScriptDialogAnswer answerScriptDialog(ScriptDialogKind kind) {
    // Leaving the page is never held up: the host's own loads (a deep link,
    // a recovery) must go through.
    if (kind == ScriptDialogKind::BeforeUnloadConfirm) return {true, true};
    return {false, true};
}

// window.print() opens nothing.
constexpr bool printingAllowed() { return false; }

}  // namespace marovel
