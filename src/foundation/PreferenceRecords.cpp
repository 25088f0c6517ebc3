/*
 * Converts the preference records to and from JSON objects. One field list per record drives both
 * directions: the same walk is given either a writer that fills an object or a reader that checks
 * and copies each member. The reader remembers a failure instead of stopping, and the record is
 * handed out only if every field was good. Keys that are not in the list are ignored.
 */
#include "foundation/PreferenceRecords.h"

#include <cmath>
#include <type_traits>

namespace ov {

namespace {

using nlohmann::json;

// Strict member reads: absent when the key is missing or holds another JSON type.
class Reader final {
public:
    // Keeps a reference, so the JSON object must outlive the reader.
    explicit Reader(const json& object) : object_(object) {}

    bool ok() const { return ok_; }

    void field(const char* key, bool& out) {
        const json* v = member(key);
        if (v && v->is_boolean()) {
            out = v->get<bool>();
        } else {
            // A failure is never reset. The output keeps its old value and the walk goes on, so
            // the verdict counts only after the last field.
            ok_ = false;
        }
    }

    // An integer raw value (a whole number; 2.0 counts as 2) mapped through `fromRaw`.
    template <typename Enum, typename FromRaw> void rawField(const char* key, Enum& out, FromRaw fromRaw) {
        // Two checks in a row: the JSON value must be a whole number, then the table must know it.
        // For the screen recording mode 2.0 becomes 2 and gives customSize, while 2.5 fails the
        // first check and 3 the second.
        auto number = wholeNumber(key);
        auto value = number ? fromRaw(*number) : std::nullopt;
        if (value) {
            out = *value;
        } else {
            ok_ = false;
        }
    }

    void field(const char* key, SessionQuality& out) {
        const json* v = member(key);
        // Compared as a double, so 720 and 720.0 both give hd720, while 721 gives none.
        auto q = (v && v->is_number()) ? sessionQualityFromRaw(v->get<double>()) : std::nullopt;
        if (q) {
            out = *q;
        } else {
            ok_ = false;
        }
    }

private:
    // The pointer refers into the object that was passed in. For an array, a plain value or a
    // discarded parse there are no members, so every field fails and no record results.
    const json* member(const char* key) const {
        if (!object_.is_object()) {
            return nullptr;
        }
        auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }

    std::optional<long long> wholeNumber(const char* key) const {
        const json* v = member(key);
        if (!v || !v->is_number()) {
            return std::nullopt;
        }
        if (v->is_number_integer()) {
            // Large unsigned values are refused before the conversion, because those beyond the
            // signed range would turn into other numbers.
            return v->is_number_unsigned() && v->get<unsigned long long>() > 1ull << 62
                       ? std::nullopt
                       : std::optional<long long>(v->get<long long>());
        }
        double d = v->get<double>();
        // NaN fails the first test, as it is unequal to itself, and infinity the second. What
        // remains is whole and small enough to convert exactly.
        if (std::trunc(d) != d || std::fabs(d) > 1e15) {
            return std::nullopt;
        }
        return static_cast<long long>(d);
    }

    const json& object_;
    bool ok_ = true;
};

// Writes each field under its key, in the stored format the reader above accepts.
class Writer final {
public:
    void field(const char* key, bool value) { object_[key] = value; }
    // The unused last parameter matches the reader's signature, so one field list can call either
    // class.
    template <typename Enum, typename FromRaw> void rawField(const char* key, Enum value, FromRaw) {
        object_[key] = rawValue(value);
    }
    // The height is a float; the cast stores it as the integer 1080 instead of 1080.0.
    void field(const char* key, SessionQuality value) { object_[key] = static_cast<int>(rawValue(value)); }

    json take() { return std::move(object_); }

private:
    json object_ = json::object();
};

// Each record's one list of fields: its keys, and how each is stored. Reading and writing both
// walk it (the writer gets a const record, the reader one to fill).
template <typename Record, typename Wanted>
concept RecordOf = std::is_same_v<std::remove_const_t<Record>, Wanted>;

// The keys are the stored format. Renaming one, or adding a field, makes records saved before fail
// to decode, which resets that whole record to its defaults.
template <RecordOf<RecordingPreferences> Record, typename Io> void fields(Record& p, Io& io) {
    io.field("isScreenRecordingEnabled", p.isScreenRecordingEnabled);
    io.field("isCamEnabled", p.isCamEnabled);
    io.field("micEnabled", p.micEnabled);
    io.rawField("screenRecordingMode", p.screenRecordingMode, screenRecordingModeFromRaw);
    io.field("isFromVideoFlow", p.isFromVideoFlow);
}

template <RecordOf<AdvancedPreferences> Record, typename Io> void fields(Record& p, Io& io) {
    io.field("showMarkupTools", p.showMarkupTools);
    io.field("showTimer", p.showTimer);
    io.field("makeFullScreenDefaultRecording", p.makeFullScreenDefaultRecording);
    io.field("resolution", p.resolution);
    io.field("showWebcamPreview", p.showWebcamPreview);
    io.field("isWebcamVisibleWhileRecording", p.isWebcamVisibleWhileRecording);
    io.field("isWebcamInCentre", p.isWebcamInCentre);
    io.field("showCountdown", p.showCountdown);
    io.rawField("webcamPosition", p.webcamPosition, webcamPositionFromRaw);
    io.rawField("webcamSize", p.webcamSize, webcamSizeFromRaw);
    io.rawField("aspectRatio", p.aspectRatio, aspectRatioFromRaw);
}

template <RecordOf<AppPreferences> Record, typename Io> void fields(Record& p, Io& io) {
    io.field("showDockIcon", p.showDockIcon);
    io.field("isAutoUpdateApp", p.isAutoUpdateApp);
    io.field("isLauchAtStartup", p.isLauchAtStartup);
    io.field("isDNDEnabled", p.isDNDEnabled);
}

template <typename Record> json write(const Record& record) {
    Writer writer;
    fields(record, writer);
    return writer.take();
}

// Fields are filled into a default record, which is dropped as a whole if any of them failed, so
// no caller sees a half-read one.
template <typename Record> std::optional<Record> read(const json& object) {
    Record record;
    Reader reader(object);
    fields(record, reader);
    return reader.ok() ? std::optional<Record>(record) : std::nullopt;
}

} // namespace

json RecordingPreferences::toJson() const { return write(*this); }

std::optional<RecordingPreferences> RecordingPreferences::fromJson(const json& object) {
    return read<RecordingPreferences>(object);
}

json AdvancedPreferences::toJson() const { return write(*this); }

std::optional<AdvancedPreferences> AdvancedPreferences::fromJson(const json& object) {
    return read<AdvancedPreferences>(object);
}

json AppPreferences::toJson() const { return write(*this); }

std::optional<AppPreferences> AppPreferences::fromJson(const json& object) { return read<AppPreferences>(object); }

} // namespace ov
