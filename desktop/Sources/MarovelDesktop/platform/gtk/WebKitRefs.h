// How GRef references WebKit's boxed, reference-counted types.
#pragma once

#include "glib/GlibPtr.h"

#include <webkit/webkit.h>

namespace marovel {

// A WebKitUserScript is not a GObject, so g_object_ref and g_object_unref cannot count its
// references; its own pair does.
template <>
struct GRefTraits<WebKitUserScript> {
    static WebKitUserScript* ref(WebKitUserScript* p) { return webkit_user_script_ref(p); }
    static void unref(WebKitUserScript* p) { webkit_user_script_unref(p); }
};
// Boxed as well: each ref needs one matching unref, and the last frees the reply.
template <>
struct GRefTraits<WebKitScriptMessageReply> {
    static WebKitScriptMessageReply* ref(WebKitScriptMessageReply* p) {
        return webkit_script_message_reply_ref(p);
    }
    static void unref(WebKitScriptMessageReply* p) { webkit_script_message_reply_unref(p); }
};

}  // namespace marovel
