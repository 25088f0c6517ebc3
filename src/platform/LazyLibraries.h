#pragma once

#include "platform/Expected.h"

#include <cstddef>

namespace ov::platform {

// A group of shared libraries the program loads when it first calls one of their functions
// (cmake/LazyLibraries.cmake makes the entry points and this record). Laid out as the
// generated assembly writes it.
struct LazyLibraryGroup {
    const char* label;            // for messages: "FFmpeg"
    const char* const* libraries; // shared-object names, ended by a null
    const char* const* functions; // the names of the entry points
    void** targets;               // where each entry point jumps
    std::size_t count;
};

// Loads the group's libraries and points every entry point at its function, once; later calls
// answer at once. Fails, naming the library or the function and the loader's reason, when one
// is missing. Thread-safe.
Expected<NoValue, Failure> loadLazyLibraries(const LazyLibraryGroup& group);

// Whether the group has been loaded.
bool lazyLibrariesLoaded(const LazyLibraryGroup& group);

// FFmpeg's libraries for files (libavformat, libavcodec, libswscale, libswresample, libavutil)
// and libavdevice for the capture devices. Where the program links them directly, these
// answer success at once.
Expected<NoValue, Failure> loadFFmpeg();
Expected<NoValue, Failure> loadFFmpegDevices();
// libpipewire, for the screen on Wayland sessions.
Expected<NoValue, Failure> loadPipeWire();
// Whether FFmpeg's libraries for files are in the process (always where they are linked).
bool isFFmpegLoaded();

} // namespace ov::platform

// Called by an entry point whose group is not loaded yet: loads it, or ends the process with
// the reason (as the dynamic loader does for a library missing at start-up).
extern "C" void ov_lazy_resolve(const ov::platform::LazyLibraryGroup* group);
