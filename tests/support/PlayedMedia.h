#pragma once

// The media back end tries the machine's hardware decoders through drivers it loads and unloads
// again; what those drivers keep can only be seen as allocations of unknown modules at exit. A
// process that played media skips the leak check at exit (each test runs as its own process, so
// the other tests of the program are still checked). Include this in one file of a test program
// and set `playedMedia` before playing.

namespace ov::test {
inline bool playedMedia = false;
} // namespace ov::test

extern "C" int __lsan_is_turned_off() { return ov::test::playedMedia ? 1 : 0; }
