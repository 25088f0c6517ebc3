/*
 * Decodes video templates and their cards from JSON, translates option texts to enum values and
 * back, and formats a template's creation day. Fields read with `decode` are required, while those
 * read with `decodeIfPresent` may be absent. A template reads its cards as a nested list, and each
 * card passes its option texts through the same lookup table that rawValue uses. The dates stay as
 * sent until creationDateText checks and reformats one.
 */
#include "backend/VideoTemplate.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <algorithm>
#include <array>

namespace ov {

namespace {

using OptionList = VideoTemplateCard::OptionList;
using JSONDecoding::KeyedDecoder;

// Each text sits at the index equal to its enum value, and both conversions rely on that: "Screen
// Only" at index 3 is `recordScreen`. A new or moved option must change here and in the enum
// together.
constexpr std::array<std::string_view, 5> optionTexts = {"Camera Only", "Import Video", "Import Image", "Screen Only",
                                                         "Screen + Camera"};

// "option_list": a list of texts (missing or null: empty); texts that name no option are
// dropped, duplicates stay, the result is in declaration order.
std::vector<OptionList> decodeOptions(const KeyedDecoder& decoder) {
    std::vector<OptionList> options;
    const auto texts = decoder.decodeIfPresent<std::vector<std::string>>("option_list");
    for (const auto& text : texts.value_or(std::vector<std::string>{})) {
        // An unknown text is skipped instead of failing the card, so an option this program does
        // not know leaves the rest usable.
        if (auto option = optionListFromRawValue(text)) options.push_back(*option);
    }
    // Enum values compare by declaration order: "Screen Only", "Camera Only", "Screen Only" ends
    // as recordVideo, recordScreen, recordScreen.
    std::stable_sort(options.begin(), options.end());
    return options;
}

} // namespace

// `at` throws for a value outside the five declared options instead of reading past the table.
std::string_view rawValue(OptionList option) { return optionTexts.at(static_cast<std::size_t>(option)); }

// The comparison is case-sensitive, so "camera only" finds nothing.
std::optional<OptionList> optionListFromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < optionTexts.size(); ++i) {
        if (optionTexts[i] == text) return static_cast<OptionList>(i);
    }
    return std::nullopt;
}

VideoTemplateCard VideoTemplateCard::decode(const KeyedDecoder& d) {
    VideoTemplateCard card;
    card.id = d.decode<std::int64_t>("id");
    card.title = d.decode<std::string>("title");
    card.subtitle = d.decodeIfPresent<std::string>("sub_title");
    card.option = d.decodeIfPresent<std::int64_t>("option");
    card.optionsList = decodeOptions(d);
    card.assetID = d.decodeIfPresent<std::int64_t>("asset_id");
    card.scriptID = d.decodeIfPresent<std::int64_t>("script_id");
    card.pkID = d.decodeIfPresent<std::int64_t>("pk_id");
    card.scriptDescription = d.decodeIfPresent<std::string>("script_description");
    card.assetType = d.decodeIfPresent<std::string>("asset_type");
    card.bgmVolumePercentage = d.decodeIfPresent<std::int64_t>("bgm_volume_percent");
    card.videoURL = d.decodeURLIfPresent("video_url");
    card.signedURL = d.decodeURLIfPresent("signed_url");
    card.thumbnailURL = d.decodeURLIfPresent("thumbnail_url");
    card.isLocked = d.decodeIfPresent<bool>("locked");
    card.createdAt = d.decode<std::string>("created_at");
    card.updatedAt = d.decode<std::string>("updated_at");
    return card;
}

VideoTemplate VideoTemplate::decode(const KeyedDecoder& d) {
    VideoTemplate record;
    record.id = d.decode<std::int64_t>("id");
    record.name = d.decode<std::string>("template_name");
    record.backgroundAudioID = d.decodeIfPresent<std::int64_t>("bg_audio_id");
    record.salesPageID = d.decodeIfPresent<std::int64_t>("sales_page_id");
    record.tenantID = d.decodeIfPresent<std::int64_t>("tenant_id");
    record.thumbnailURL = d.decodeURLIfPresent("thumbnail_url");
    record.isVisible = d.decodeIfPresent<bool>("visibility");
    record.updatedAt = d.decode<std::string>("updated_at");
    record.createdAt = d.decode<std::string>("created_at");
    record.bgmAudioURL = d.decodeURLIfPresent("bg_audio_url");
    record.customComponentName = d.decodeIfPresent<std::string>("custom_component_name");
    // Stays an optional list, so an absent list differs from an empty one; a card's option list
    // does not keep that difference.
    record.videoTemplateCard = d.decodeIfPresent<std::vector<VideoTemplateCard>>("video_template_cards");
    return record;
}

std::string VideoTemplate::creationDateText() const {
    // The date and the time are read as written, without converting between zones: a time zone's
    // offset (or a daylight-saving gap) can never move the day.
    const QString text = QString::fromStdString(createdAt);
    // The length test must come before `text[10]`, which needs at least 11 characters.
    if (!text.endsWith(u'Z') || text.size() < 11 || text[10] != u'T') return {};
    const QDate date = QDate::fromString(text.left(10), u"yyyy-MM-dd");
    // Takes what lies between the "T" and the final "Z": a 24-character text gives 12 characters
    // from index 11, such as "23:30:00.000".
    const QString time = text.mid(11, text.size() - 12);
    const bool timeValid =
        QTime::fromString(time, u"HH:mm:ss.zzz").isValid() || QTime::fromString(time, u"HH:mm:ss").isValid();
    // The time is parsed only to validate the text and never affects the day. An impossible date
    // such as "2021-02-30" also gives "".
    if (!date.isValid() || !timeValid) return {};
    return date.toString(u"dd-MM-yyyy").toStdString();
}

} // namespace ov
