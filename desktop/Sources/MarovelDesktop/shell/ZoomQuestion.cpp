// The reader's zoom keys and Ctrl+wheel: the next of the browser's steps.
#include "shell/MarovelApp.h"

namespace marovel {

double MarovelApp::pageZoomAsked(ZoomStep step, double current) const { return zoomLevelAfter(step, current); }

}  // namespace marovel
