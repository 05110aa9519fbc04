#pragma once

namespace marovel::gtk {

// Whether WebKit's drops are finished through our gdk_drop_finish
// (DropFinish.cpp): true when the executable exports it, as the app's does.
bool dropFinishTakesOneAction();

}  // namespace marovel::gtk
