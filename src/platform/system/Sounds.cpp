/*
 * Plays a short sound for an event through libcanberra and makes sure the caller gets one answer.
 * A call to play() opens the context when needed, sets a time limit, then tries the theme's sound
 * and after it a WAV file generated here. An accepted sound is reported back through soundEnded()
 * to finish(), which looks up its id in the table of waiting answers. The mutex guards the context
 * pointer, the id counter and that table; it is not recursive and finish() takes it, so it is not
 * held while canberra plays or destroys.
 */
#include "platform/system/Sounds.h"

#include "platform/Log.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/TimerSource.h"

#include <QStandardPaths>

#include <canberra.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <numbers>

namespace ov::platform {

namespace {

// Sets both the length of the generated tones and the rate written in the WAV header, so the two
// agree.
constexpr int sampleRate = 48000;

// Takes the lowest byte first, as WAV wants: the value 36 in 4 bytes becomes 24 00 00 00 in
// hexadecimal.
void appendLE(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void appendTag(std::vector<std::uint8_t>& bytes, const char* tag) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(tag[i]));
}

// A tone of `ms` milliseconds with soft edges (8 ms), at 40 % of full scale; then `gapMs` of silence.
void appendTone(std::vector<std::int16_t>& samples, double hertz, int ms, int gapMs) {
    // At 48000 samples a second a tone of 90 ms is 4320 samples, and each edge of 8 ms is 384.
    const int count = sampleRate * ms / 1000;
    const int edge = sampleRate * 8 / 1000;
    for (int i = 0; i < count; ++i) {
        // Rises from 0 to 1 over the first edge and falls back to 0 at the last sample; sample 192
        // gets 0.5. Without the edges the tone would start and stop with a click. The conversion
        // to double matters: whole-number division would give 0 throughout the rise.
        const double envelope = std::min({1.0, double(i) / edge, double(count - 1 - i) / edge});
        const double value = 0.4 * envelope * std::sin(2 * std::numbers::pi * hertz * i / sampleRate);
        // The peak is 0.4 * 32767, about 13107, so the rounded value always fits in 16 bits.
        samples.push_back(static_cast<std::int16_t>(std::lround(value * 32767)));
    }
    samples.insert(samples.end(), static_cast<std::size_t>(sampleRate * gapMs / 1000), 0);
}

} // namespace

// The answer owed to one play() call. The time limit and the table entry share ownership, so it
// outlives whichever of them lets go first.
struct Sounds::Pending {
    std::atomic<bool> done{false};
    std::function<void()> finished;

    // Hands `finished` over once, whoever comes first (the sound's end or the time limit).
    void run() {
        // The exchange sets the flag and reads its old value in one step, so of two threads
        // arriving together just one goes on.
        if (done.exchange(true)) return;
        if (finished) GlobalQueue::async(std::move(finished));
    }
};

Sounds& Sounds::shared() {
    // Created on first use and never deleted, so no destructor runs for it while the process
    // exits.
    static auto* sounds = new Sounds(Options{});
    return *sounds;
}

Sounds::Sounds(Options options) : options_(std::move(options)) {}

Sounds::~Sounds() {
    ca_context* context = nullptr;
    {
        std::lock_guard lock(mutex_);
        std::swap(context, context_);
    }
    // Outside the lock: destroying ends the sounds playing, whose ends are reported here.
    if (context) ca_context_destroy(context);
    // Answers what the context did not report while it was destroyed. The time limit may still
    // fire later: it holds the pending answer and not this object, and the flag makes a second run
    // do nothing.
    std::map<std::uint32_t, std::shared_ptr<Pending>> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(pending_);
    }
    for (auto& [id, pending] : left) pending->run();
}

const char* Sounds::eventID(EventSound sound) {
    return sound == EventSound::recordingStarted ? "screen-capture" : "complete";
}

// Both sounds have the same length: 4320 samples of tone, 1440 of silence and 6720 of tone make
// 12480 samples, or 24960 bytes of data. Only the order of the pitches differs.
std::vector<std::uint8_t> Sounds::fallbackWav(EventSound sound) {
    std::vector<std::int16_t> samples;
    if (sound == EventSound::recordingStarted) {
        appendTone(samples, 880.0, 90, 30);
        appendTone(samples, 1318.5, 140, 0);
    } else {
        appendTone(samples, 1318.5, 90, 30);
        appendTone(samples, 880.0, 140, 0);
    }
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> bytes;
    appendTag(bytes, "RIFF");
    // The size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk and 8
    // for the head of the data chunk, then the samples. Here that is 36 + 24960 = 24996.
    appendLE(bytes, 36 + dataSize, 4);
    appendTag(bytes, "WAVE");
    appendTag(bytes, "fmt ");
    appendLE(bytes, 16, 4);
    appendLE(bytes, 1, 2); // PCM
    appendLE(bytes, 1, 2); // mono
    appendLE(bytes, sampleRate, 4);
    // Bytes per second, then bytes per sample frame and bits per sample; all three follow from
    // mono 16-bit samples and must change together with them.
    appendLE(bytes, sampleRate * 2, 4);
    appendLE(bytes, 2, 2);
    appendLE(bytes, 16, 2);
    appendTag(bytes, "data");
    appendLE(bytes, dataSize, 4);
    for (auto sample : samples) appendLE(bytes, static_cast<std::uint16_t>(sample), 2);
    return bytes;
}

std::filesystem::path Sounds::fallbackFile(EventSound sound) {
    const std::filesystem::path folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString();
    return folder / "orbel-video" / "sounds" /
           (sound == EventSound::recordingStarted ? "recording-started.wav" : "recording-stopped.wav");
}

namespace {

// Writes the application's own sound where the sound server can read it, unless it is there.
bool writeFallback(EventSound sound) {
    const auto file = Sounds::fallbackFile(sound);
    const auto bytes = Sounds::fallbackWav(sound);
    std::error_code error;
    // Only the size is compared, 25004 bytes for either sound. For a missing file file_size()
    // gives an error and its largest value, so the file is written.
    if (std::filesystem::file_size(file, error) == bytes.size() && !error) return true;
    std::filesystem::create_directories(file.parent_path(), error);
    // Written under another name and renamed when complete, so a reader of the final name does not
    // meet a half-written file. The inner block closes the stream, and so flushes it, before the
    // rename.
    const auto partial = file.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A folder that could not be made shows up here too: the stream then fails to open and the
        // write fails with it.
        if (!out) return false;
    }
    std::filesystem::rename(partial, file, error);
    return !error;
}

} // namespace

bool Sounds::open() {
    // Held for the whole method, so two first sounds at the same time create one context and not
    // two.
    std::lock_guard lock(mutex_);
    if (context_) return true;
    ca_context* context = nullptr;
    if (int error = ca_context_create(&context); error != CA_SUCCESS) {
        log(LogLevel::warning, "sounds", std::string("no sound context: ") + ca_strerror(error));
        return false;
    }
    ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Orbel Video", CA_PROP_APPLICATION_ID,
                            "com.tamsel.orbelVideo", nullptr);
    if (!options_.device.empty()) ca_context_change_device(context, options_.device.c_str());
    if (int error = ca_context_open(context); error != CA_SUCCESS) {
        // Tried again at the next sound: the sound server may come later.
        log(LogLevel::warning, "sounds", std::string("cannot reach the sound server: ") + ca_strerror(error));
        ca_context_destroy(context);
        return false;
    }
    // Stored only after it has opened, so the other methods see either null or a usable context.
    context_ = context;
    return true;
}

int Sounds::start(std::uint32_t id, EventSound sound, bool themed) {
    ca_proplist* properties = nullptr;
    if (ca_proplist_create(&properties) != CA_SUCCESS) return CA_ERROR_OOM;
    if (themed) {
        ca_proplist_sets(properties, CA_PROP_EVENT_ID, eventID(sound));
    } else {
        ca_proplist_sets(properties, CA_PROP_MEDIA_FILENAME, fallbackFile(sound).c_str());
    }
    ca_proplist_sets(properties, CA_PROP_EVENT_DESCRIPTION,
                     sound == EventSound::recordingStarted ? "Recording started" : "Recording stopped");
    // The pointer is copied under the lock and used after it is released, because the report of a
    // sound's end takes the same lock.
    ca_context* context = nullptr;
    {
        std::lock_guard lock(mutex_);
        context = context_;
    }
    const int result =
        context ? ca_context_play_full(context, id, properties, &Sounds::soundEnded, this) : CA_ERROR_STATE;
    ca_proplist_destroy(properties);
    return result;
}

// Each path ends in the pending answer being run: at once when no sound starts, else by the
// sound's end or the time limit.
void Sounds::play(EventSound sound, std::function<void()> finished) {
    auto pending = std::make_shared<Pending>();
    pending->finished = std::move(finished);
    if (!open()) {
        pending->run();
        return;
    }
    // Never waits for ever: a sound server that does not report the end is not waited for.
    TimerSource::scheduleOnce(maximumWait, [pending] { pending->run(); });
    // The theme's sound, else the application's own; each attempt under an id of its own, so a
    // late report of a failed attempt ends nothing.
    int result = CA_ERROR_NOTFOUND;
    // The starting value "not found" lets the own file play when the theme is switched off. With
    // the theme on, the file is tried only if the theme lacks the sound; any other error would
    // meet the file as well, so the loop stops.
    for (const bool themed : {true, false}) {
        if (themed && !options_.desktopTheme) continue;
        if (!themed && (result != CA_ERROR_NOTFOUND || !writeFallback(sound))) break;
        std::uint32_t id = 0;
        {
            // The entry goes in before the sound starts, since the report of its end can come from
            // canberra's thread before start() returns.
            std::lock_guard lock(mutex_);
            id = nextID_++;
            pending_[id] = pending;
        }
        result = start(id, sound, themed);
        // The entry stays in the table for finish() to take out.
        if (result == CA_SUCCESS) return;
        std::lock_guard lock(mutex_);
        pending_.erase(id);
    }
    log(LogLevel::info, "sounds", std::string("the sound could not play: ") + ca_strerror(result));
    pending->run();
}

// A plain function for the C library, which gets the object back through the user data. The error
// code is ignored: a sound that ended, failed or was cancelled answers the caller alike.
void Sounds::soundEnded(ca_context*, std::uint32_t id, int, void* userdata) {
    static_cast<Sounds*>(userdata)->finish(id);
}

void Sounds::finish(std::uint32_t id) {
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard lock(mutex_);
        auto found = pending_.find(id);
        // An id that is no longer in the table belongs to a withdrawn attempt or an answered
        // sound.
        if (found == pending_.end()) return;
        pending = std::move(found->second);
        pending_.erase(found);
    }
    pending->run();
}

} // namespace ov::platform
