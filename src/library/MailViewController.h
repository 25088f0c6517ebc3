#pragma once

#include "foundation/WindowSizes.h"
#include "library/MailComposerModel.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTextEdit;

namespace ov {

class OVButton;
class VideoLibraryRequestManager;
struct Video;

// The recipients box: a token per address (a rounded chip with a remove button) followed by the
// text being typed. A space or a comma ends a token; Backspace in an empty field removes the
// last token.
class RecipientTokenField final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* placeholder = "Enter an email address.";

    explicit RecipientTokenField(QWidget* parent = nullptr);

    const RecipientTokens& tokens() const { return tokens_; }
    QLineEdit* lineEdit() const { return lineEdit_; }
    // The chip of each token, in order.
    std::vector<QWidget*> chips() const;
    void removeToken(std::size_t index);

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void textEdited(const QString& text);
    void rebuildChips();

    RecipientTokens tokens_;
    QHBoxLayout* layout_ = nullptr;
    QLineEdit* lineEdit_ = nullptr;
    std::vector<QWidget*> chips_;
};

// The mail composer: recipients, subject and a message whose text surrounds the video's picture;
// the back end sends the mail. Embedded over the preview page (with "Go Back") or the content of
// a mail window of its own (`isOnlyMailView`, no "Go Back").
class MailViewController final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize viewSize = previewWindowSize.size(); // over the preview page
    static constexpr QSize thumbnailSize{200, 150};

    struct Actions {
        // Ends the mail window after a sent mail.
        std::function<void()> closeWindow;
        static Actions standard();
    };

    // For a listed video: its picture is downloaded from the video's thumbnail address.
    explicit MailViewController(const Video& video, Actions actions = Actions::standard(), QWidget* parent = nullptr);
    // For the preview page: its record and the picture it downloaded.
    MailViewController(const VideoPreview& preview, const QImage& thumbnail, std::optional<Contact> contact,
                       Actions actions = Actions::standard(), QWidget* parent = nullptr);
    ~MailViewController() override;

    // Called with true after a sent mail and with false after "Go Back"; the composer then
    // removes itself.
    std::function<void(bool sent)> goBackFromMailHandler;
    bool isOnlyMailView = false;

    const MailComposerModel& model() const { return model_; }
    RecipientTokenField* tokenInputView() const { return tokenInputView_; }
    QLineEdit* subjectTextView() const { return subjectTextView_; }
    QTextEdit* messageTextView() const { return messageTextView_; }
    OVButton* sendButton() const { return sendButton_; }
    OVButton* cancelButton() const { return cancelButton_; }
    const QImage& thumbnail() const { return thumbnail_; }
    bool canSend() const { return canSend_; }
    // The message as plain text, the picture standing as `MailComposerModel::imageMark`.
    std::string messageText() const;

    void setThumbnailData(const QImage& image);
    Q_INVOKABLE void sendMailButtonClicked();
    Q_INVOKABLE void cancelButtonClicked();

private:
    void build();
    void updateSendButton();
    void resizeMessageView();
    void handleSendResponse(bool success, const std::string& errorText);
    void removeFromSuperview();

    MailComposerModel model_;
    QImage thumbnail_;
    Actions actions_;
    std::unique_ptr<VideoLibraryRequestManager> dataManager_;
    bool canSend_ = false;

    QWidget* mailView_ = nullptr;
    QWidget* stackView_ = nullptr;
    QWidget* tokenInputViewContainer_ = nullptr;
    RecipientTokenField* tokenInputView_ = nullptr;
    QWidget* subjectTextViewContainer_ = nullptr;
    QLineEdit* subjectTextView_ = nullptr;
    QScrollArea* scrollView_ = nullptr;
    QWidget* contentView_ = nullptr;
    QTextEdit* messageTextView_ = nullptr;
    OVButton* sendButton_ = nullptr;
    OVButton* cancelButton_ = nullptr;
};

// The stand-alone mail window of a listed video: titled "Video Preview", 800 × 584, without
// "Go Back"; closing it ends the composer without sending.
class MailWindow final : public QWidget {
    Q_OBJECT
public:
    explicit MailWindow(const Video& video,
                        MailViewController::Actions actions = MailViewController::Actions::standard());
    MailViewController* composer() const { return composer_; }

private:
    MailViewController* composer_ = nullptr;
};

} // namespace ov
