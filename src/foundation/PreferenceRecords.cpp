#include "foundation/PreferenceRecords.h"

#include <cmath>

namespace ov {

namespace {

using nlohmann::json;

// Strict member reads: absent when the key is missing or holds another JSON type.
class Reader final {
public:
    explicit Reader(const json& object) : object_(object) {}

    bool ok() const { return ok_; }

    void read(const char* key, bool& out) {
        const json* v = member(key);
        if (v && v->is_boolean()) {
            out = v->get<bool>();
        } else {
            ok_ = false;
        }
    }

    // An integer raw value (a whole number; 2.0 counts as 2) mapped through `fromRaw`.
    template <typename Enum, typename FromRaw> void readRaw(const char* key, Enum& out, FromRaw fromRaw) {
        auto number = wholeNumber(key);
        auto value = number ? fromRaw(*number) : std::nullopt;
        if (value) {
            out = *value;
        } else {
            ok_ = false;
        }
    }

    void read(const char* key, SessionQuality& out) {
        const json* v = member(key);
        auto q = (v && v->is_number()) ? sessionQualityFromRaw(v->get<double>()) : std::nullopt;
        if (q) {
            out = *q;
        } else {
            ok_ = false;
        }
    }

private:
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
            return v->is_number_unsigned() && v->get<unsigned long long>() > 1ull << 62
                       ? std::nullopt
                       : std::optional<long long>(v->get<long long>());
        }
        double d = v->get<double>();
        if (std::trunc(d) != d || std::fabs(d) > 1e15) {
            return std::nullopt;
        }
        return static_cast<long long>(d);
    }

    const json& object_;
    bool ok_ = true;
};

template <typename Record> std::optional<Record> finish(const Reader& reader, Record record) {
    return reader.ok() ? std::optional<Record>(record) : std::nullopt;
}

} // namespace

json RecordingPreferences::toJson() const {
    return {{"isScreenRecordingEnabled", isScreenRecordingEnabled},
            {"isCamEnabled", isCamEnabled},
            {"micEnabled", micEnabled},
            {"screenRecordingMode", rawValue(screenRecordingMode)},
            {"isFromVideoFlow", isFromVideoFlow}};
}

std::optional<RecordingPreferences> RecordingPreferences::fromJson(const json& object) {
    RecordingPreferences p;
    Reader r(object);
    r.read("isScreenRecordingEnabled", p.isScreenRecordingEnabled);
    r.read("isCamEnabled", p.isCamEnabled);
    r.read("micEnabled", p.micEnabled);
    r.readRaw("screenRecordingMode", p.screenRecordingMode, screenRecordingModeFromRaw);
    r.read("isFromVideoFlow", p.isFromVideoFlow);
    return finish(r, p);
}

json AdvancedPreferences::toJson() const {
    return {{"showMarkupTools", showMarkupTools},
            {"showTimer", showTimer},
            {"makeFullScreenDefaultRecording", makeFullScreenDefaultRecording},
            {"resolution", static_cast<int>(rawValue(resolution))},
            {"showWebcamPreview", showWebcamPreview},
            {"isWebcamVisibleWhileRecording", isWebcamVisibleWhileRecording},
            {"isWebcamInCentre", isWebcamInCentre},
            {"showCountdown", showCountdown},
            {"webcamPosition", rawValue(webcamPosition)},
            {"webcamSize", rawValue(webcamSize)},
            {"aspectRatio", rawValue(aspectRatio)}};
}

std::optional<AdvancedPreferences> AdvancedPreferences::fromJson(const json& object) {
    AdvancedPreferences p;
    Reader r(object);
    r.read("showMarkupTools", p.showMarkupTools);
    r.read("showTimer", p.showTimer);
    r.read("makeFullScreenDefaultRecording", p.makeFullScreenDefaultRecording);
    r.read("resolution", p.resolution);
    r.read("showWebcamPreview", p.showWebcamPreview);
    r.read("isWebcamVisibleWhileRecording", p.isWebcamVisibleWhileRecording);
    r.read("isWebcamInCentre", p.isWebcamInCentre);
    r.read("showCountdown", p.showCountdown);
    r.readRaw("webcamPosition", p.webcamPosition, webcamPositionFromRaw);
    r.readRaw("webcamSize", p.webcamSize, webcamSizeFromRaw);
    r.readRaw("aspectRatio", p.aspectRatio, aspectRatioFromRaw);
    return finish(r, p);
}

json AppPreferences::toJson() const {
    return {{"showDockIcon", showDockIcon},
            {"isAutoUpdateApp", isAutoUpdateApp},
            {"isLauchAtStartup", isLauchAtStartup},
            {"isDNDEnabled", isDNDEnabled}};
}

std::optional<AppPreferences> AppPreferences::fromJson(const json& object) {
    AppPreferences p;
    Reader r(object);
    r.read("showDockIcon", p.showDockIcon);
    r.read("isAutoUpdateApp", p.isAutoUpdateApp);
    r.read("isLauchAtStartup", p.isLauchAtStartup);
    r.read("isDNDEnabled", p.isDNDEnabled);
    return finish(r, p);
}

} // namespace ov
