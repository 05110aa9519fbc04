#include "webpolicy/PageZoom.h"

#include <array>

namespace marovel {

namespace {

constexpr std::array<double, 14> steps{0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1,
                                       1.2, 1.33, 1.5, 1.7, 2.0, 2.4, 3.0};

// Levels come back from the view as floating point: a step read back a hair
// off is still that step.
constexpr double tolerance = 1e-3;

}  // namespace

double zoomedIn(double current) {
    for (double step : steps)
        if (step > current + tolerance) return step;
    return steps.back();
}

double zoomedOut(double current) {
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        if (*it < current - tolerance) return *it;
    return steps.front();
}

double zoomLevelAfter(ZoomStep step, double current) {
    switch (step) {
        case ZoomStep::In: return zoomedIn(current);
        case ZoomStep::Out: return zoomedOut(current);
        case ZoomStep::Reset: return defaultPageZoom;
    }
    return current;
}

}  // namespace marovel
