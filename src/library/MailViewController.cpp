/*
 * Shows the form for mailing a video and hands the finished mail to the request manager. Typed
 * recipients pass through the token field, which redraws its chips from its tokens and signals a
 * change; that signal and edits of the subject re-evaluate whether Send is enabled. A send reads
 * the widgets at that moment, lets the model cut the message around the picture, and waits for an
 * asynchronous answer. On success the composer either closes its own window or reports to its host
 * page and removes itself; on failure it stays as it was. The layout is fixed and computed once
 * from the view size.
 */
#include "library/MailViewController.h"

#include "app/WindowManager.h"
#include "backend/Video.h"
#include "backend/VideoLibraryRequestManager.h"
#include "foundation/EventNames.h"
#include "foundation/EventTracker.h"
#include "foundation/controls/OVButton.h"
#include "library/ImageManager.h"
#include "library/PageStyle.h"
#include "platform/ui/Alert.h"
#include "platform/ui/View.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace ov {

namespace {

using PageStyle::barBackground;
using PageStyle::opacityEffect;
using PageStyle::orange;
using PageStyle::pageBackground;
using PageStyle::setOpacity;

const QColor boxBackground(36, 43, 56);
const QColor boxBorder(54, 62, 78);
const QColor fieldText(161, 166, 180);
const QColor placeholderText(113, 118, 132);
const QString thumbnailResource = QStringLiteral("ov-mail://thumbnail");

// The columns follow from these widths: a label gets 752 - 628 = 124 pixels and the box beside it
// the other 628. Rows start 40 + 12 = 52 pixels apart, so the subject sits at 52 and the content
// at 104 within the form.
constexpr int formWidth = 752;
constexpr int formHeight = 424;
constexpr int boxWidth = 628;
constexpr int rowHeight = 40;
constexpr int rowSpacing = 12;
constexpr int barHeight = 68;

QFont textFont() {
    QFont font;
    font.setPixelSize(14);
    return font;
}

QString fieldStyle() { return QStringLiteral("background: transparent; border: none; color: rgb(161, 166, 180);"); }

void fill(QWidget* widget, const QColor& color) {
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

// Press feedback: the opacity goes to 0.5 and back to 1, 0.1 s each way.
void pressFeedback(QWidget* button) {
    auto* effect = opacityEffect(button);
    // Parented to the button, the animation cannot outlive it; DeleteWhenStopped frees it earlier,
    // once both steps have run.
    auto* group = new QSequentialAnimationGroup(button);
    for (const qreal to : {0.5, 1.0}) {
        auto* step = new QPropertyAnimation(effect, "opacity", group);
        step->setDuration(100);
        step->setEasingCurve(QEasingCurve::InOutQuad);
        // No start value is given, so a step begins at the opacity found when it starts: the first
        // goes from the current value to 0.5, the second from 0.5 to 1.
        step->setEndValue(to);
        group->addAnimation(step);
    }
    // At full opacity the button goes back to drawing without an effect.
    QObject::connect(group, &QAbstractAnimation::finished, button, [button] { setOpacity(button, 1.0); });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

platform::View* makeBox(QWidget* parent) {
    auto* box = platform::makeView<platform::View>(parent);
    auto& layer = box->ensureLayer();
    layer.backgroundColor = boxBackground;
    layer.borderColor = boxBorder;
    layer.borderWidth = 1;
    layer.cornerRadius = 4;
    return box;
}

QLabel* makeRowLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(textFont());
    label->setStyleSheet(QStringLiteral("color: rgb(161, 166, 180);"));
    label->setFixedSize(formWidth - boxWidth, rowHeight);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

OVButton* makeBarButton(QWidget* parent, const QString& title, const QColor& background, bool bordered) {
    auto* button = new OVButton(parent);
    button->setText(title);
    button->setTitleColor(Qt::white);
    button->setTitleFont(textFont());
    button->setCornerRadius(8);
    auto& layer = button->ensureLayer();
    layer.backgroundColor = background;
    if (bordered) {
        layer.borderColor = Qt::white;
        layer.borderWidth = 1;
    }
    button->updateAttributedTitle();
    return button;
}

// Blocks the calling code until the alert is dismissed, while events are still handled. A caller
// that uses its own members afterwards must therefore check that it still exists.
void runAlert(platform::Alert::Style style, const QString& message, const QString& button = {}) {
    platform::Alert alert;
    alert.style = style;
    alert.messageText = message;
    if (!button.isEmpty()) alert.addButton(button);
    alert.runModal();
}

} // namespace

// --- Recipients

RecipientTokenField::RecipientTokenField(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tokenInputView"));
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(4);
    lineEdit_ = new QLineEdit(this);
    lineEdit_->setObjectName(QStringLiteral("tokenLineEdit"));
    lineEdit_->setFrame(false);
    lineEdit_->setFont(textFont());
    lineEdit_->setStyleSheet(fieldStyle());
    lineEdit_->setPlaceholderText(QString::fromLatin1(placeholder));
    QPalette palette = lineEdit_->palette();
    palette.setColor(QPalette::PlaceholderText, placeholderText);
    lineEdit_->setPalette(palette);
    // The filter sees key presses before the line edit does, which is how Backspace in an empty
    // field can reach the tokens.
    lineEdit_->installEventFilter(this);
    // The stretch of 1 gives the line edit the width the chips leave, and it stays the last item
    // because chips are inserted before it.
    layout_->addWidget(lineEdit_, 1);
    // textEdited fires for the user's edits but not for setText, so the handler can rewrite the
    // field without calling itself.
    connect(lineEdit_, &QLineEdit::textEdited, this, &RecipientTokenField::textEdited);
    // Return or loss of focus ends the pending text as a separator would, so a last address typed
    // without a comma becomes a chip too. With nothing pending there is nothing to redraw or
    // signal.
    connect(lineEdit_, &QLineEdit::editingFinished, this, [this] {
        if (tokens_.pendingText().empty()) return;
        tokens_.commitPending();
        lineEdit_->clear();
        rebuildChips();
        emit changed();
    });
}

std::vector<QWidget*> RecipientTokenField::chips() const { return chips_; }

void RecipientTokenField::textEdited(const QString& text) {
    const std::size_t before = tokens_.tokens().size();
    tokens_.setPendingText(text.toStdString());
    // Typing "ann," makes the token "ann" and must empty the field, since the next edit passes the
    // whole text again. The separator tests cover input that adds no token, such as a lone space,
    // which is dropped from the field as well. Ordinary letters skip this branch, so the cursor is
    // not disturbed.
    if (tokens_.tokens().size() != before || text.contains(QLatin1Char(' ')) || text.contains(QLatin1Char(','))) {
        lineEdit_->setText(QString::fromStdString(tokens_.pendingText()));
        rebuildChips();
    }
    // Signalled even when no token was made, because pending text already counts as a recipient.
    emit changed();
}

void RecipientTokenField::removeToken(std::size_t index) {
    tokens_.remove(index);
    rebuildChips();
    emit changed();
}

// Backspace is taken over just when the field is empty and a token exists; returning true then
// keeps the key from the line edit. With text in the field it deletes characters as usual. The
// token check also keeps size() - 1 from wrapping around at zero.
bool RecipientTokenField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backspace && lineEdit_->text().isEmpty() &&
        !tokens_.tokens().empty()) {
        removeToken(tokens_.tokens().size() - 1);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Builds the chips anew from the tokens instead of patching them, because a chip's remove button
// holds its index. After token 0 is removed the old token 1 has index 0, and a kept chip would
// then remove the wrong one. Any change to the tokens must be followed by this call.
void RecipientTokenField::rebuildChips() {
    for (QWidget* chip : chips_) delete chip;
    chips_.clear();
    const auto& tokens = tokens_.tokens();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        auto* chip = new QWidget(this);
        chip->setObjectName(QStringLiteral("recipientToken"));
        chip->setAttribute(Qt::WA_StyledBackground, true);
        chip->setStyleSheet(
            QStringLiteral("#recipientToken { background: rgb(54, 62, 78); border-radius: 11px; }"
                           "QLabel { color: rgb(220, 223, 230); } QToolButton { border: none; color: rgb(161, 166, "
                           "180); background: transparent; }"));
        chip->setFixedHeight(22);
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(9, 0, 4, 0);
        row->setSpacing(2);
        auto* label = new QLabel(QString::fromStdString(tokens[i]), chip);
        label->setFont(textFont());
        row->addWidget(label);
        auto* remove = new QToolButton(chip);
        remove->setObjectName(QStringLiteral("removeToken"));
        remove->setText(QStringLiteral("×"));
        remove->setCursor(Qt::PointingHandCursor);
        row->addWidget(remove);
        connect(remove, &QToolButton::clicked, this, [this, i] { removeToken(i); });
        // Chip i goes to layout position i, which keeps the chips in token order and pushes the
        // line edit to the end.
        layout_->insertWidget(static_cast<int>(i), chip);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        chip->show();
        chips_.push_back(chip);
    }
    // The hint appears just while there are no tokens; beside chips it would read as another
    // address.
    lineEdit_->setPlaceholderText(tokens.empty() ? QString::fromLatin1(placeholder) : QString());
}

// --- Composer

MailViewController::Actions MailViewController::Actions::standard() {
    Actions actions;
    // Closes the window registered under the preview role. Other actions can be passed instead,
    // and an empty closeWindow is allowed, as it is tested before the call.
    actions.closeWindow = [] { WindowManager::shared().closeWindow(WindowRole::preview); };
    return actions;
}

// The delegated constructor builds the whole form first, with a placeholder picture, so the
// message view exists by the time the download delivers its bytes.
MailViewController::MailViewController(const Video& video, Actions actions, QWidget* parent)
    : MailViewController(VideoPreview::fromVideo(video), QImage(), std::nullopt, std::move(actions), parent) {
    if (const auto& address = model_.preview().thumbnail) {
        QPointer<MailViewController> guard(this);
        ImageManager::download(*address, [guard](std::optional<std::string> bytes) {
            // The download may finish after the composer is gone, hence the guard. A failed
            // download, or bytes that do not decode as an image, leave the placeholder in the
            // message.
            if (!guard || !bytes) return;
            const QImage image = QImage::fromData(QByteArray::fromStdString(*bytes));
            if (!image.isNull()) guard->setThumbnailData(image);
        });
    }
}

MailViewController::MailViewController(const VideoPreview& preview, const QImage& thumbnail,
                                       std::optional<Contact> contact, Actions actions, QWidget* parent)
    : QWidget(parent),
      model_(preview, std::move(contact)),
      thumbnail_(thumbnail),
      actions_(std::move(actions)),
      dataManager_(std::make_unique<VideoLibraryRequestManager>()) {
    setObjectName(QStringLiteral("MailViewController"));
    setWindowTitle(QString::fromStdString(model_.title()));
    resize(viewSize);
    build();
}

// Pending requests are cancelled while the manager still exists. The destructor has to be defined
// here, where VideoLibraryRequestManager is a complete type, because the header just declares it
// and unique_ptr must be able to delete it.
MailViewController::~MailViewController() { dataManager_->cancelAllRequests(); }

// Creates the widgets and places them by fixed coordinates; nothing moves them when the view is
// resized. In a view 800 wide the form starts at (800 - 752) / 2 = 24.
void MailViewController::build() {
    fill(this, pageBackground);

    stackView_ = new QWidget(this);
    fill(stackView_, barBackground);
    stackView_->setGeometry(0, viewSize.height() - barHeight, viewSize.width(), barHeight);

    mailView_ = new QWidget(this);
    mailView_->setGeometry((viewSize.width() - formWidth) / 2, 20, formWidth, formHeight);

    // "To"
    auto* toLabel = makeRowLabel(QStringLiteral("To"), mailView_);
    toLabel->move(0, 0);
    tokenInputViewContainer_ = makeBox(mailView_);
    tokenInputViewContainer_->setGeometry(formWidth - boxWidth, 0, boxWidth, rowHeight);
    tokenInputView_ = new RecipientTokenField(tokenInputViewContainer_);
    tokenInputView_->setGeometry(6, 6, boxWidth - 12, rowHeight - 12);
    connect(tokenInputView_, &RecipientTokenField::changed, this, &MailViewController::updateSendButton);

    // "Subject"
    const int subjectY = rowHeight + rowSpacing;
    auto* subjectLabel = makeRowLabel(QStringLiteral("Subject"), mailView_);
    subjectLabel->move(0, subjectY);
    subjectTextViewContainer_ = makeBox(mailView_);
    subjectTextViewContainer_->setGeometry(formWidth - boxWidth, subjectY, boxWidth, rowHeight);
    subjectTextView_ = new QLineEdit(QString::fromLatin1(MailComposerModel::defaultSubject), subjectTextViewContainer_);
    subjectTextView_->setObjectName(QStringLiteral("subjectTextView"));
    subjectTextView_->setFrame(false);
    subjectTextView_->setFont(textFont());
    subjectTextView_->setStyleSheet(fieldStyle());
    subjectTextView_->setGeometry(6, 6, boxWidth - 12, rowHeight - 12);
    // Connected after the default subject is set, so the slot does not run before the message view
    // and the Send button exist.
    connect(subjectTextView_, &QLineEdit::textChanged, this, &MailViewController::updateSendButton);

    // "Content": the message scrolls inside its box.
    const int contentY = subjectY + rowHeight + rowSpacing;
    auto* contentLabel = makeRowLabel(QStringLiteral("Content"), mailView_);
    contentLabel->move(0, contentY);
    // A child of the composer and not of the form, so the form's offset is added to its position.
    // From 20 + 104 = 124 it reaches down to 492, past the form's lower edge at 444, where a child
    // of the form would be clipped.
    messageTextView_ = new QTextEdit(this);
    messageTextView_->setObjectName(QStringLiteral("messageTextView"));
    messageTextView_->setGeometry(mailView_->x() + formWidth - boxWidth, mailView_->y() + contentY, boxWidth, 368);
    messageTextView_->setFont(textFont());
    messageTextView_->setUndoRedoEnabled(true);
    // Pasted content arrives as plain text, without formatting or pictures, in keeping with a
    // message that is sent as text.
    messageTextView_->setAcceptRichText(false);
    messageTextView_->setStyleSheet(
        QStringLiteral("QTextEdit { background: rgb(36, 43, 56); color: rgb(161, 166, 180); border: 1px solid rgb(54, "
                       "62, 78); border-radius: 4px; }"));
    messageTextView_->document()->setDocumentMargin(6);
    // The image format below refers to the picture by this name, so the document must know it
    // before it lays out the text. Replacing the resource later changes the picture without
    // touching the message.
    messageTextView_->document()->addResource(QTextDocument::ImageResource, QUrl(thumbnailResource),
                                              thumbnail_.isNull() ? ImageManager::placeholderImage() : thumbnail_);
    QTextCursor cursor(messageTextView_->document());
    cursor.insertText(QString::fromStdString(model_.greeting()));
    QTextImageFormat image;
    image.setName(thumbnailResource);
    // The fixed display size keeps the layout the same whatever the dimensions of the placeholder
    // or the downloaded picture.
    image.setWidth(thumbnailSize.width());
    image.setHeight(thumbnailSize.height());
    cursor.insertImage(image);
    cursor.insertText(QString::fromStdString(MailComposerModel::closing()));
    // The text was inserted through a separate cursor; this puts the user's own caret at the top,
    // before the greeting.
    messageTextView_->moveCursor(QTextCursor::Start);

    // The bar.
    const QRect form = mailView_->geometry();
    sendButton_ = makeBarButton(stackView_, QStringLiteral("Send"), orange, false);
    sendButton_->setObjectName(QStringLiteral("sendButton"));
    // QRect::right() is one less than the true edge, hence the + 1: 24 + 752 - 98 puts the button
    // at 678, flush with the boxes. The bar starts at the view's left edge, so the form's x values
    // hold inside it.
    sendButton_->setGeometry(form.right() + 1 - 98, (barHeight - 36) / 2, 98, 36);
    connect(sendButton_, &QPushButton::clicked, this, &MailViewController::sendMailButtonClicked);
    cancelButton_ = makeBarButton(stackView_, QStringLiteral("Go Back"), Qt::transparent, true);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setGeometry(sendButton_->x() - 10 - 87, (barHeight - 36) / 2, 87, 36);
    connect(cancelButton_, &QPushButton::clicked, this, &MailViewController::cancelButtonClicked);
    // Comes last because it reads the recipients, subject and message and changes the Send button.
    // With no recipient yet, the button starts disabled.
    updateSendButton();
}

// Qt represents an inline picture in plain text as the character U+FFFC. Converted to UTF-8 it
// becomes the three bytes EF BF BC, exactly the mark the model searches for when it cuts the
// message.
std::string MailViewController::messageText() const {
    return messageTextView_->document()->toPlainText().toStdString();
}

void MailViewController::setThumbnailData(const QImage& image) {
    thumbnail_ = image;
    messageTextView_->document()->addResource(QTextDocument::ImageResource, QUrl(thumbnailResource), image);
    // Replacing the resource alone does not redraw text that is already laid out, so the whole
    // document is marked dirty and the viewport repainted.
    messageTextView_->document()->markContentsDirty(0, messageTextView_->document()->characterCount());
    messageTextView_->viewport()->update();
}

// Pending text counts as a recipient here, so an address still being typed can enable Send; this
// agrees with recipients(), which includes it in the mail.
void MailViewController::updateSendButton() {
    canSend_ = MailComposerModel::canSend(subjectTextView_->text().toStdString(), tokenInputView_->tokens().isEmpty(),
                                          messageText());
    sendButton_->setEnabled(canSend_);
    setOpacity(sendButton_, canSend_ ? 1.0 : 0.7);
}

void MailViewController::sendMailButtonClicked() {
    EventTracker::track(Events::sendMailInMailViewClicked);
    pressFeedback(sendButton_);
    auto mail =
        model_.mail(tokenInputView_->tokens().recipients(), subjectTextView_->text().toStdString(), messageText());
    // The answer arrives later, when the user may have closed the composer; the guard turns it
    // into a no-op then. Success is judged by the absence of an error, and the error's text is
    // what the alert shows.
    QPointer<MailViewController> guard(this);
    dataManager_->sendMail(mail.recipients, mail.subject, mail.textBeforeThumbnail, mail.textAfterThumbnail,
                           mail.assetID, mail.customAsset, [guard](Response<bool> response) {
                               if (!guard) return;
                               const auto* error = response.result.error();
                               guard->handleSendResponse(!error, error ? error->localizedDescription : "");
                           });
}

// Ends a send in one of three ways: an alert after a failure, an alert and a closed window for a
// stand-alone composer, or a report to the host page followed by removal.
void MailViewController::handleSendResponse(bool success, const std::string& errorText) {
    if (!success) {
        // The composer keeps everything, so the user can send again.
        runAlert(platform::Alert::Style::critical, QString::fromStdString(errorText));
        return;
    }
    EventTracker::track(Events::sendMailSuccess);
    if (isOnlyMailView) {
        // The composer can be destroyed while the alert is open, so its members are read
        // afterwards through the guard.
        QPointer<MailViewController> guard(this);
        runAlert(platform::Alert::Style::informational, QStringLiteral("Mail Sent Successfully"), QStringLiteral("Ok"));
        if (guard && guard->actions_.closeWindow) guard->actions_.closeWindow();
        return;
    }
    // The host hears of the result before the composer hides, and the handler may be unset.
    if (goBackFromMailHandler) goBackFromMailHandler(true);
    removeFromSuperview();
}

void MailViewController::cancelButtonClicked() {
    EventTracker::track(Events::goBackInSendMailClicked);
    pressFeedback(cancelButton_);
    if (goBackFromMailHandler) goBackFromMailHandler(false);
    removeFromSuperview();
}

void MailViewController::removeFromSuperview() {
    hide();
    // Over a page the composer goes with its view; a composer of its own is its owner's.
    if (parentWidget()) deleteLater();
}

// --- Window

MailWindow::MailWindow(const Video& video, MailViewController::Actions actions) : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("MailWindow"));
    setWindowTitle(QStringLiteral("Video Preview"));
    // Must equal the composer's view size, since the composer's widgets do not adapt to another
    // one.
    setFixedSize(MailViewController::viewSize);
    // Closing destroys the window and with it the composer, its child, whose destructor cancels
    // requests still under way.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    composer_ = new MailViewController(video, std::move(actions), this);
    // Read when a send is answered, so setting it after construction is early enough. It selects
    // the ending that closes the window instead of returning to a page, which is also why Go Back
    // is hidden.
    composer_->isOnlyMailView = true;
    composer_->cancelButton()->hide();
    layout->addWidget(composer_);
}

} // namespace ov
