/*
 * Supplies the factory that makes a new recorder on every call: a screen recorder for the screen
 * kind, a webcam recorder for any other.
 */
#include "capture/StandardRecorders.h"

#include "capture/ScreenRecorder.h"
#include "capture/WebcamRecorder.h"

namespace ov {

RecorderFactory standardRecorderFactory() {
    RecorderFactory factory;
    factory.makeRecorder = [](RecorderFactory::Kind kind) -> std::shared_ptr<Recordable> {
        if (kind == RecorderFactory::Kind::screen) {
            return std::make_shared<ScreenRecorder>();
        }
        return std::make_shared<WebcamRecorder>();
    };
    return factory;
}

} // namespace ov
