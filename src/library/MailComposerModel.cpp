/*
 * Turns typed text into mail recipients and a composed message into the parts of a mail. Recipient
 * input is cut at spaces and commas: finished pieces are stored as tokens, the unfinished tail is
 * kept apart, and both go into the final recipient list. The message travels as one UTF-8 text in
 * which a mark stands for the video's picture; making a mail cuts it there and adds the asset to
 * send. No widget is touched, so the form has to pass its current text in.
 */
#include "library/MailComposerModel.h"

#include "Tessakit/Localized.h"

namespace ov {

std::vector<std::string> RecipientTokens::split(std::string_view text) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        if (c == ' ' || c == ',') {
            if (!piece.empty()) pieces.push_back(std::move(piece));
            // A moved-from string has no guaranteed content, so this clear is what makes the next
            // piece start empty.
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

// Expects the field's whole text, not the last key. In "ann, bo" the last separator is at index 4:
// "ann," yields the token "ann" and "bo" stays pending. The caller must then show just the pending
// part, or "ann" would be added again by the next call.
void RecipientTokens::setPendingText(std::string_view text) {
    const auto last = text.find_last_of(" ,");
    if (last == std::string_view::npos) {
        pending_ = std::string(text);
        return;
    }
    for (auto& token : split(text.substr(0, last))) tokens_.push_back(std::move(token));
    pending_ = std::string(text.substr(last + 1));
}

void RecipientTokens::commitPending() {
    for (auto& token : split(pending_)) tokens_.push_back(std::move(token));
    pending_.clear();
}

void RecipientTokens::remove(std::size_t index) {
    if (index < tokens_.size()) tokens_.erase(tokens_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::vector<std::string> RecipientTokens::recipients() const {
    std::vector<std::string> all = tokens_;
    for (auto& piece : split(pending_)) all.push_back(std::move(piece));
    return all;
}

MailComposerModel::MailComposerModel(VideoPreview preview, std::optional<Contact> contact)
    : preview_(std::move(preview)), contact_(std::move(contact)) {}

std::string MailComposerModel::greeting() const {
    const std::string name =
        contact_ && contact_->name && !contact_->name->empty() ? *contact_->name : std::string("${first_name}");
    return "Hi " + name + ",\n\nCheck out this video I made for you.\n\n";
}

std::string MailComposerModel::closing() { return "\n\n" + Tessakit::localized("Thanks!") + "\n\n"; }

bool MailComposerModel::canSend(std::string_view subject, bool recipientsEmpty, std::string_view message) {
    return !subject.empty() && !recipientsEmpty && !message.empty();
}

MailComposerModel::MessageParts MailComposerModel::split(std::string_view message) {
    MessageParts parts;
    const auto first = message.find(imageMark);
    if (first == std::string_view::npos) {
        parts.before = std::string(message);
        return parts;
    }
    parts.before = std::string(message.substr(0, first));
    std::string_view rest = message.substr(first + imageMark.size());
    // For "a", mark, "b", mark, "c" the loop appends "b" and leaves "c" for the line after it:
    // before is "a", after is "bc".
    for (auto at = rest.find(imageMark); at != std::string_view::npos; at = rest.find(imageMark)) {
        parts.after += rest.substr(0, at);
        rest = rest.substr(at + imageMark.size());
    }
    parts.after += rest;
    return parts;
}

MailComposerModel::Mail MailComposerModel::mail(std::vector<std::string> recipients, std::string subject,
                                                std::string_view message) const {
    Mail mail;
    mail.recipients = std::move(recipients);
    mail.subject = std::move(subject);
    auto parts = split(message);
    mail.textBeforeThumbnail = std::move(parts.before);
    mail.textAfterThumbnail = std::move(parts.after);
    const auto asset = preview_.mailAssetID();
    mail.assetID = asset.assetID;
    if (asset.isPage) mail.customAsset = std::to_string(preview_.assetID.value_or(0));
    return mail;
}

} // namespace ov
