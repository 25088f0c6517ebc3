#pragma once

#include <cstdlib>
#include <memory>

namespace ov::platform {

// An xcb reply, freed with std::free when it goes out of scope (null when the request failed).
template <typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> XcbReply<T> xcbReply(T* r) { return XcbReply<T>(r, &std::free); }

} // namespace ov::platform
