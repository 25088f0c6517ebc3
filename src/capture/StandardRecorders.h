#pragma once

#include "capture/Recordable.h"

namespace ov {

// The recorders the application records with, for the recording manager: a screen recorder,
// or a webcam recorder (a microphone-only recording is a webcam recorder with video off).
RecorderFactory standardRecorderFactory();

} // namespace ov
