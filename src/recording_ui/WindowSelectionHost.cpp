/*
 * Holds one non-owning pointer to the current host; setCurrent(nullptr) leaves none registered.
 */
#include "recording_ui/WindowSelectionHost.h"

namespace ov {

namespace {

WindowSelectionHost* registered = nullptr;

} // namespace

WindowSelectionHost* WindowSelectionHost::current() { return registered; }

void WindowSelectionHost::setCurrent(WindowSelectionHost* host) { registered = host; }

} // namespace ov
