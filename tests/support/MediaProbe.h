/*
 * Runs ffprobe and ffmpeg as child processes and turns what they print into values a test can
 * check. probeMedia asks for the streams and the container as JSON and, when there is a video
 * stream, runs ffprobe again for the flags of its first packet. decodesCleanly stands apart and
 * judges a full decode by exit code and error text. Both go through runProgram, which blocks the
 * calling thread.
 */
#pragma once

// Reads MP4 files the way a user's player would: through the ffprobe and ffmpeg programs.

#include <QProcess>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace ov::test {

struct ProbedStream {
    std::string codecType; // "video" / "audio"
    std::string codecName; // "h264" / "aac"
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    double duration = 0;
    long packets = 0;
};

struct ProbedFile {
    // Set last, after both ffprobe runs: when the second run fails this stays false although
    // `streams` and `duration` are already filled.
    bool ok = false;
    std::string error;
    std::vector<ProbedStream> streams;
    double duration = 0;
    bool firstVideoPacketIsKey = false;

    // The first stream of that type in file order, or null. The pointer goes into `streams`, so it
    // must not outlive this object or a change to the vector.
    const ProbedStream* stream(const std::string& type) const {
        for (const auto& s : streams) {
            if (s.codecType == type) {
                return &s;
            }
        }
        return nullptr;
    }
};

// Runs a program with an argument list (no shell); returns its exit code, -1 when it did not run.
inline int runProgram(const QString& program, const QStringList& args, std::string* out = nullptr,
                      std::string* err = nullptr) {
    QProcess p;
    p.start(program, args);
    // Ten seconds to start and two minutes to finish; past either limit `out` and `err` keep their
    // old contents.
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000)) {
        return -1;
    }
    if (out) {
        *out = p.readAllStandardOutput().toStdString();
    }
    if (err) {
        *err = p.readAllStandardError().toStdString();
    }
    // A crashed program has no meaningful exit code, so it counts as -1 too.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

inline ProbedFile probeMedia(const std::filesystem::path& file) {
    ProbedFile r;
    std::string out;
    std::string err;
    const QString path = QString::fromStdString(file.string());
    if (runProgram("ffprobe", {"-v", "error", "-count_packets", "-show_streams", "-show_format", "-of", "json", path},
                   &out, &err) != 0) {
        // Can be empty, as when ffprobe did not start: test `ok`, not this text.
        r.error = err;
        return r;
    }
    // With exceptions off, bad JSON gives a discarded value instead of a throw.
    auto j = nlohmann::json::parse(out, nullptr, false);
    if (j.is_discarded()) {
        r.error = "unreadable ffprobe output";
        return r;
    }
    for (const auto& s : j.value("streams", nlohmann::json::array())) {
        ProbedStream ps;
        ps.codecType = s.value("codec_type", "");
        ps.codecName = s.value("codec_name", "");
        ps.width = s.value("width", 0);
        ps.height = s.value("height", 0);
        // ffprobe writes this, the durations and the packet count as JSON strings, but width,
        // height and channels as numbers; hence the text fallback "0".
        ps.sampleRate = std::stoi(s.value("sample_rate", "0"));
        ps.channels = s.value("channels", 0);
        ps.duration = std::stod(s.value("duration", "0"));
        ps.packets = std::stol(s.value("nb_read_packets", "0"));
        r.streams.push_back(ps);
    }
    r.duration = std::stod(j["format"].value("duration", "0"));
    // The first video packet.
    if (r.stream("video")) {
        if (runProgram("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags",
                                   "-read_intervals", "%+#1", "-of", "csv=p=0", path},
                       &out, &err) != 0) {
            r.error = err;
            return r;
        }
        // The flags of a key packet start with K, as in "K__".
        r.firstVideoPacketIsKey = !out.empty() && out[0] == 'K';
    }
    r.ok = true;
    return r;
}

// Decodes every stream of the file; true when ffmpeg reports no error. `log` gets its messages.
inline bool decodesCleanly(const std::filesystem::path& file, std::string* log = nullptr) {
    std::string err;
    const int rc = runProgram("ffmpeg", {"-v", "error", "-xerror", "-i", QString::fromStdString(file.string()), "-f",
                                         "null", "-"},
                              nullptr, &err);
    if (log) {
        *log = err;
    }
    return rc == 0 && err.empty();
}

} // namespace ov::test
