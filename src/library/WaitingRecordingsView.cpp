/*
 * Lists stored recordings that belong to another account and lets the user open their folder or
 * delete them. The free functions decide what is waiting, what the texts say and what a deletion
 * removes; the widget reaches the store, desktop and alert only through its Environment, so each
 * of these can be replaced. reload() is the one path that fills the widget: it reads the list,
 * rebuilds the rows and shows or hides the whole view. A deletion ends in the same reload.
 */
#include "library/WaitingRecordingsView.h"

#include "foundation/OVFileManager.h"
#include "foundation/controls/Button.h"
#include "platform/Log.h"
#include "platform/system/Desktop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/View.h"
#include "upload/CoreDataManager.h"
#include "upload/VideoUploadManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <system_error>

namespace ov {

namespace WaitingRecordings {

std::vector<WaitingRecording> list(platform::CoreDataDefault& store, std::optional<std::int64_t> signedInUserID,
                                   const std::function<bool(platform::ObjectID)>& isBeingWritten) {
    std::vector<WaitingRecording> waiting;
    for (const auto& row : store.recordConfigurations()) {
        if (platform::isOwnedBy(row, signedInUserID)) continue;
        // A recording still being written is left out, so it cannot be deleted from under its
        // writer. An unset function skips this check.
        if (isBeingWritten && isBeingWritten(row.objectID)) continue;
        // A row without a video, or whose video has no upload status yet, has not ended its upload
        // and counts as waiting.
        if (const auto video = store.s3VideoOf(row.objectID)) {
            const auto status = store.uploadStatusOf(video->objectID);
            if (status && (status->isCompressFinished || status->isRecordingCancelled)) continue;
        }
        WaitingRecording recording;
        recording.objectID = row.objectID;
        recording.ownerEmail = row.ownerEmail;
        if (row.fileDirectory) recording.folder = std::filesystem::path(*row.fileDirectory);
        if (row.concatenatedVideoURL) recording.localCopy = std::filesystem::path(*row.concatenatedVideoURL);
        waiting.push_back(std::move(recording));
    }
    return waiting;
}

// An empty e-mail is treated like a missing one, so the text never has a gap where the name
// belongs.
std::string waitingText(const WaitingRecording& recording) {
    if (recording.ownerEmail && !recording.ownerEmail->empty()) {
        return "Waiting for " + *recording.ownerEmail + " to sign in";
    }
    return "Waiting for the account that made it to sign in";
}

std::optional<std::filesystem::path> folderToOpen(const WaitingRecording& recording) {
    std::error_code error;
    // The stored path may outlive its file, so the disk is asked. The error_code overload returns
    // false for a missing or unreadable path instead of throwing.
    if (recording.localCopy && std::filesystem::is_regular_file(*recording.localCopy, error)) {
        return recording.localCopy->parent_path();
    }
    // Empty when the row stored no folder either; the caller then opens nothing.
    return recording.folder;
}

std::string deleteMessageText() { return "Delete this recording?"; }

std::string deleteInformativeText(const WaitingRecording& recording) {
    const std::string account = recording.ownerEmail && !recording.ownerEmail->empty()
                                    ? *recording.ownerEmail + "'s account"
                                    : std::string("the account that made it");
    return "It will not be uploaded to " + account +
           ", and its parts are removed from this computer. You cannot undo this. The copy in your Movies folder "
           "stays.";
}

bool remove(platform::CoreDataDefault& store, const WaitingRecording& recording) {
    // The row goes first: if the store refuses, the folder is still whole and the recording stays
    // listed. In the other order a failure would leave a row pointing at deleted chunks.
    if (!store.remove(platform::StoreEntity::recordConfiguration, recording.objectID)) return false;
    if (recording.folder) OVFileManager::removeItemIfExists(*recording.folder);
    platform::log(platform::LogLevel::info, "home",
                  "the waiting recording " + std::to_string(recording.objectID) + " was deleted by the user");
    return true;
}

} // namespace WaitingRecordings

WaitingRecordingsView::Environment WaitingRecordingsView::Environment::standard() {
    Environment environment;
    environment.list = [] {
        // The account is read on each call, so a reload after a sign-in or sign-out lists by the
        // account of that moment.
        const auto uploads = VideoUploadManager::shared();
        return WaitingRecordings::list(CoreDataManager::shared().coreDataDefault(), uploads->signedInAccount().userID,
                                       [uploads](platform::ObjectID id) { return uploads->isBeingWritten(id); });
    };
    environment.openFolder = [](const std::filesystem::path& folder) { platform::Desktop::openFolder(folder); };
    environment.confirmDelete = [](const WaitingRecording& recording) {
        platform::Alert alert;
        alert.style = platform::Alert::Style::critical;
        alert.messageText = QString::fromStdString(WaitingRecordings::deleteMessageText());
        alert.informativeText = QString::fromStdString(WaitingRecordings::deleteInformativeText(recording));
        // The order of the buttons matters: Delete is added first and is what firstButtonReturn
        // stands for below, and Cancel gets index 1, which Escape uses.
        alert.addButton(QString::fromLatin1(WaitingRecordings::deleteTitle));
        alert.addButton(QString::fromLatin1(WaitingRecordings::cancelTitle));
        alert.escapeButtonIndex = 1; // Escape and closing keep the recording
        return alert.runModal() == platform::Alert::firstButtonReturn;
    };
    environment.remove = [](const WaitingRecording& recording) {
        return WaitingRecordings::remove(CoreDataManager::shared().coreDataDefault(), recording);
    };
    return environment;
}

// Starts hidden and empty; the rows appear with the first reload(), which the owner has to call.
WaitingRecordingsView::WaitingRecordingsView(Environment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {
    setObjectName(QStringLiteral("waitingRecordings"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(20, 4, 20, 4);
    layout_->setSpacing(4);
    // As tall as its rows: the panels below keep the rest.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    hide();
}

// Rebuilds all rows from a new list. It can run inside a click on one of those rows, by way of
// deleteRecording.
void WaitingRecordingsView::reload() {
    recordings_ = environment_.list ? environment_.list() : std::vector<WaitingRecording>{};
    // A row may be the one whose button is being clicked: it goes on a later turn.
    for (auto* row : rows_) {
        layout_->removeWidget(row);
        row->hide();
        // The old row remains a child until it is deleted. Without clearing its name, rowOf()
        // could find it instead of the new row for the same recording.
        row->setObjectName(QString());
        row->deleteLater();
    }
    // The pointers are dropped now, so the next reload does not touch rows already due for
    // deletion.
    rows_.clear();
    for (const auto& recording : recordings_) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("waitingRecording-%1").arg(recording.objectID));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* text = new QLabel(QString::fromStdString(WaitingRecordings::waitingText(recording)), row);
        text->setObjectName(QStringLiteral("waitingText"));
        text->setWordWrap(true);
        QFont font = text->font();
        font.setPixelSize(12);
        text->setFont(font);
        // The stretch of 1 gives the text all spare width and keeps the fixed-size buttons at the
        // right end.
        line->addWidget(text, 1);
        auto makeButton = [row, line](const char* title, const char* name) {
            auto* button = platform::makeView<Button>(row);
            button->setObjectName(QLatin1String(name));
            button->setIsUpperCased(false);
            button->setText(QString::fromLatin1(title));
            button->setCornerRadius(4);
            button->setBackgroundColor(QColor(0xF2, 0xF2, 0xF5));
            button->setTextColor(Qt::black);
            QFont buttonFont;
            buttonFont.setPixelSize(12);
            button->setTitleFont(buttonFont);
            button->setFixedSize(88, 24);
            button->setPreferredCursor(QCursor(Qt::PointingHandCursor));
            line->addWidget(button);
            return button;
        };
        auto* open = makeButton(WaitingRecordings::openFolderTitle, "openFolder");
        auto* remove = makeButton(WaitingRecordings::deleteTitle, "delete");
        // Both handlers hold their own copy of the recording, since recordings_ is replaced on
        // every reload. The copy lives as long as its button, so the late deletion of the row also
        // keeps it valid while deleteRecording runs.
        connect(open, &Button::clicked, this, [this, recording] { openFolder(recording); });
        connect(remove, &Button::clicked, this, [this, recording] { deleteRecording(recording); });
        layout_->addWidget(row);
        rows_.push_back(row);
    }
    // An empty list hides the view, so it takes no room in its parent's layout.
    setVisible(!recordings_.empty());
}

// Finds the row by the object name that reload() gave it; null when the recording has no row.
QWidget* WaitingRecordingsView::rowOf(platform::ObjectID recording) const {
    return findChild<QWidget*>(QStringLiteral("waitingRecording-%1").arg(recording));
}

void WaitingRecordingsView::openFolder(const WaitingRecording& recording) {
    if (const auto folder = WaitingRecordings::folderToOpen(recording); folder && environment_.openFolder) {
        environment_.openFolder(*folder);
    }
}

void WaitingRecordingsView::deleteRecording(const WaitingRecording& recording) {
    // Nothing goes without the user's yes.
    if (!environment_.confirmDelete || !environment_.confirmDelete(recording)) return;
    if (environment_.remove) environment_.remove(recording);
    // Reloads whether or not the removal worked: the list is read again, so a recording that could
    // not be removed shows up once more.
    reload();
}

} // namespace ov
