/*
 * Fills three kinds of records from JSON objects, one field per key. Each decode starts from a
 * default-built record, asks the decoder for the keys in turn and returns the record by value, so
 * no state is kept between calls. A search record nests a vector of library items; the other two
 * are flat.
 */
#include "backend/MediaLibraryRecords.h"

namespace ov {

LibrariesArray LibrariesArray::decode(const JSONDecoding::KeyedDecoder& d) {
    LibrariesArray item;
    item.thumb = d.decodeIfPresent<std::string>("thumb");
    // The one field here that is not optional: a missing count and a count of 0 both give 0 and
    // cannot be told apart afterwards.
    item.num_played = d.decodeIfPresent<std::int64_t>("num_played").value_or(0);
    item.duration = d.decodeIfPresent<std::string>("duration");
    item.is_image = d.decodeIfPresent<bool>("is_image");
    item.id = d.decodeIfPresent<std::int64_t>("id");
    item.title = d.decodeIfPresent<std::string>("title");
    item.virtualsrc = d.decodeIfPresent<std::string>("virtualsrc");
    item.success = d.decodeIfPresent<bool>("success");
    item.operationId = d.decodeIfPresent<std::string>("operationId");
    item.virtual_videoid = d.decodeIfPresent<std::int64_t>("virtual_videoid");
    item.thumbnail_url = d.decodeIfPresent<std::string>("thumbnail_url");
    item.url = d.decodeIfPresent<std::string>("url");
    return item;
}

VBGSearch VBGSearch::decode(const JSONDecoding::KeyedDecoder& d) {
    VBGSearch search;
    search.libraries = d.decodeIfPresent<std::vector<LibrariesArray>>("libraries");
    search.category_name = d.decodeIfPresent<std::string>("category_name");
    return search;
}

VBGsetupModel VBGsetupModel::decode(const JSONDecoding::KeyedDecoder& d) {
    VBGsetupModel model;
    model.success = d.decodeIfPresent<bool>("success");
    model.msg = d.decodeIfPresent<std::string>("msg");
    model.operationId = d.decodeIfPresent<std::string>("operationId");
    model.virtual_videoid = d.decodeIfPresent<std::int64_t>("virtual_videoid");
    model.virtualsrc = d.decodeIfPresent<std::string>("virtualsrc");
    return model;
}

} // namespace ov
