#pragma once

#include <map>
#include <string>

namespace ov::platform {

// The little the object-store client needs of an XML answer: the root element's name and the
// text of the first element of each name ("UploadId", "ETag", "Code", "Message").
struct XmlAnswer {
    bool valid = false;
    std::string root;
    std::map<std::string, std::string> text;

    static XmlAnswer parse(const std::string& body);
    bool has(const std::string& name) const { return text.contains(name); }
    // Whether an answer to CompleteMultipartUpload says the object was made. Stores name its root
    // differently ("CompleteMultipartUploadResult", "CompleteMultipartUploadResponse"), so it is
    // read by its content: the object's Location, Bucket, Key or ETag, and no Error anywhere (a
    // completion can fail after its 200 has been sent).
    bool isCompletedUpload() const;
    std::string value(const std::string& name) const {
        const auto it = text.find(name);
        return it == text.end() ? std::string() : it->second;
    }
};

} // namespace ov::platform
