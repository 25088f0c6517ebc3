#pragma once

namespace ov::platform {

// FFmpeg's own messages (its decoders' probes of hardware the machine does not have, the
// encoders' statistics, a demuxer's remarks) go to the application's log as "ffmpeg" lines of
// level debug: written only when OV_LOG_LEVEL asks for debug, never straight to the terminal.
// The application's own reports say what failed. Idempotent; any thread. Runs by itself when
// FFmpeg's libraries are loaded for the application, and the player calls it before Qt's media
// back end opens anything.
void routeFFmpegLog();

} // namespace ov::platform
