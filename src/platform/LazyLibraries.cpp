/*
 * Loads groups of shared libraries on demand and fills the table through which their entry points
 * jump. An explicit request and a first call through ov_lazy_resolve both reach loadLazyLibraries,
 * which does the work under one mutex and remembers the outcome for each group. The difference
 * lies in failure: the explicit request returns it, while the resolver ends the process. Where a
 * group is not lazy in this build, its functions report success without doing anything.
 */
#include "platform/LazyLibraries.h"

#include "platform/Log.h"
#include "platform/media/FFmpegLog.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#if OV_LAZY_FFMPEG
extern "C" const ov::platform::LazyLibraryGroup ov_lazy_ffmpeg_group;
#endif
#if OV_LAZY_PIPEWIRE
extern "C" const ov::platform::LazyLibraryGroup ov_lazy_pipewire_group;
#endif
#if OV_LAZY_FFMPEG_DEVICES
extern "C" const ov::platform::LazyLibraryGroup ov_lazy_ffmpeg_devices_group;
#endif

namespace ov::platform {

namespace {

// One per group, keyed by the address of the group record, so each group must be a single
// long-lived object.
struct GroupState {
    std::atomic<bool> loaded{false};
    std::optional<Failure> failure; // kept: a group that could not load is not tried again
};

std::mutex& loadingMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<const LazyLibraryGroup*, GroupState>& states() {
    static std::map<const LazyLibraryGroup*, GroupState> groups;
    return groups;
}

Expected<NoValue, Failure> load(const LazyLibraryGroup& group) {
    std::vector<void*> handles;
    for (auto* library = group.libraries; *library; ++library) {
        // Global, as libraries linked at start-up are: a library loaded later (a Qt Multimedia
        // back end) finds the same ones.
        void* handle = dlopen(*library, RTLD_NOW | RTLD_GLOBAL);
        if (!handle) {
            const char* reason = dlerror();
            return Failure{std::string(group.label) + ": the library " + *library + " could not be loaded",
                           reason ? reason : ""};
        }
        handles.push_back(handle);
    }
    // All functions are looked up before any target is written, so a missing one leaves every
    // entry point as it was.
    std::vector<void*> found(group.count);
    for (std::size_t i = 0; i < group.count; ++i) {
        for (void* handle : handles) {
            // The first library in the group's order that has the name wins.
            if ((found[i] = dlsym(handle, group.functions[i]))) break;
        }
        if (!found[i]) {
            return Failure{std::string(group.label) + ": no library has the function " + group.functions[i]};
        }
    }
    // Each entry is one aligned word: an entry point that reads it while it changes finds the
    // resolver or the function, and the resolver waits for this load.
    for (std::size_t i = 0; i < group.count; ++i) {
        __atomic_store_n(&group.targets[i], found[i], __ATOMIC_RELEASE);
    }
    return NoValue{};
}

} // namespace

Expected<NoValue, Failure> loadLazyLibraries(const LazyLibraryGroup& group) {
    std::lock_guard lock(loadingMutex());
    auto& state = states()[&group];
    if (state.loaded) return NoValue{};
    // The first failure is repeated word for word, even if the library has been installed since.
    if (state.failure) return *state.failure;
    auto result = load(group);
    if (auto* failure = result.error()) {
        state.failure = *failure;
        return *failure;
    }
    state.loaded = true;
#if OV_LAZY_FFMPEG
    // Runs once, after the targets are written, so an FFmpeg entry point called from it goes
    // straight to its function; entering the resolver here would block on the mutex this thread
    // already holds.
    if (&group == &ov_lazy_ffmpeg_group) routeFFmpegLog();
#endif
    return NoValue{};
}

bool lazyLibrariesLoaded(const LazyLibraryGroup& group) {
    std::lock_guard lock(loadingMutex());
    // Asking about an unknown group adds an empty state, which reads as not loaded and does not
    // start a load.
    return states()[&group].loaded;
}

Expected<NoValue, Failure> loadFFmpeg() {
#if OV_LAZY_FFMPEG
    return loadLazyLibraries(ov_lazy_ffmpeg_group);
#else
    return NoValue{};
#endif
}

Expected<NoValue, Failure> loadFFmpegDevices() {
#if OV_LAZY_FFMPEG_DEVICES
    return loadLazyLibraries(ov_lazy_ffmpeg_devices_group);
#else
    return NoValue{};
#endif
}

Expected<NoValue, Failure> loadPipeWire() {
#if OV_LAZY_PIPEWIRE
    return loadLazyLibraries(ov_lazy_pipewire_group);
#else
    return NoValue{};
#endif
}

bool isFFmpegLoaded() {
#if OV_LAZY_FFMPEG
    return lazyLibrariesLoaded(ov_lazy_ffmpeg_group);
#else
    return true;
#endif
}

} // namespace ov::platform

extern "C" void ov_lazy_resolve(const ov::platform::LazyLibraryGroup* group) {
    auto result = ov::platform::loadLazyLibraries(*group);
    if (auto* failure = result.error()) {
        ov::platform::log(ov::platform::LogLevel::error, "libraries", failure->text());
        // The caller expects an ordinary function call and has no way to receive a failure. Code
        // that must survive a missing library calls loadFFmpeg or its siblings first and checks
        // the result.
        std::abort();
    }
}
