#pragma once

#include "backend/SalesPage.h"
#include "backend/VideoPreview.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ov {

// The recipients of a mail as tokens: what the user types becomes a token at each space or
// comma; the text after the last separator stays pending until it is ended too. Nothing checks
// the addresses: the back end answers for them.
class RecipientTokens {
public:
    // The pieces of a text between spaces and commas, in order, without empty ones.
    static std::vector<std::string> split(std::string_view text);

    // The field's text as typed: every piece followed by a separator becomes a token; the rest
    // stays pending.
    void setPendingText(std::string_view text);
    // Ends the pending text: its pieces become tokens.
    void commitPending();
    void remove(std::size_t index);

    const std::vector<std::string>& tokens() const { return tokens_; }
    const std::string& pendingText() const { return pending_; }
    // The tokens, then the pieces of the pending text: what a send goes to.
    std::vector<std::string> recipients() const;
    // No token and no typed text.
    bool isEmpty() const { return tokens_.empty() && pending_.empty(); }

private:
    std::vector<std::string> tokens_;
    std::string pending_;
};

// The logic of the mail composer, without a window: the message it starts with, when "Send"
// is allowed, and the mail a send makes from the recipients, the subject and the message around
// the video's picture.
class MailComposerModel {
public:
    static constexpr const char* defaultSubject = "You're in quick video inside";
    // The character that stands for the picture in the message's plain text.
    static constexpr std::string_view imageMark = "\xEF\xBF\xBC";

    explicit MailComposerModel(VideoPreview preview, std::optional<Contact> contact = std::nullopt);

    const VideoPreview& preview() const { return preview_; }
    std::string title() const { return preview_.name.value_or(""); }

    // The text before the picture: the greeting (the contact's name, else the back end's
    // "${first_name}" merge field) and the line on the video.
    std::string greeting() const;
    // The text after the picture.
    static std::string closing();

    // All three non-empty.
    static bool canSend(std::string_view subject, bool recipientsEmpty, std::string_view message);

    // The message's text before the first picture and after it (further pictures drop out); all
    // of it is "before" when there is no picture.
    struct MessageParts {
        std::string before;
        std::string after;
        bool operator==(const MessageParts&) const = default;
    };
    static MessageParts split(std::string_view message);

    struct Mail {
        std::vector<std::string> recipients;
        std::string subject;
        std::string textBeforeThumbnail;
        std::string textAfterThumbnail;
        std::string assetID;
        std::optional<std::string> customAsset; // the video's own id when a landing page is sent
    };
    Mail mail(std::vector<std::string> recipients, std::string subject, std::string_view message) const;

private:
    VideoPreview preview_;
    std::optional<Contact> contact_;
};

} // namespace ov
