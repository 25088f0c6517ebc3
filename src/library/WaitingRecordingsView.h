#pragma once

#include "platform/store/CoreDataDefault.h"

#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace ov {

// A stored recording of another account (or of an unknown owner): it is not uploaded under the
// account signed in now and waits for its own account to sign in.
struct WaitingRecording {
    platform::ObjectID objectID = 0;
    std::optional<std::string> ownerEmail;
    // The recording's folder with its chunks, and its joined copy once made.
    std::optional<std::filesystem::path> folder;
    std::optional<std::filesystem::path> localCopy;

    bool operator==(const WaitingRecording&) const = default;
};

// What the home screen says and does about waiting recordings, without a window.
namespace WaitingRecordings {

// The recordings of the store that wait for another account: every recording not made under
// `signedInUserID` whose upload has not ended (a processed or cancelled one is no longer
// waiting), except those still being recorded (`isBeingWritten`).
std::vector<WaitingRecording> list(platform::CoreDataDefault& store, std::optional<std::int64_t> signedInUserID,
                                   const std::function<bool(platform::ObjectID)>& isBeingWritten = {});

// "Waiting for <e-mail> to sign in".
std::string waitingText(const WaitingRecording& recording);
// The folder "Open Folder" shows: the one holding the joined copy once it exists, else the
// recording's own folder.
std::optional<std::filesystem::path> folderToOpen(const WaitingRecording& recording);

// The question asked before a waiting recording is deleted.
std::string deleteMessageText();
std::string deleteInformativeText(const WaitingRecording& recording);
inline constexpr const char* deleteTitle = "Delete";
inline constexpr const char* cancelTitle = "Cancel";
inline constexpr const char* openFolderTitle = "Open Folder";

// Deletes what the recording keeps for its upload: its folder of chunks and its row. The joined
// copy stays where it is. False when the row could not be removed.
bool remove(platform::CoreDataDefault& store, const WaitingRecording& recording);

} // namespace WaitingRecordings

// The home screen's rows of waiting recordings, one line each: "Waiting for <e-mail> to sign in",
// "Open Folder" and "Delete" (which asks first). Hidden while there is none.
class WaitingRecordingsView final : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        // The waiting recordings now (unset: none).
        std::function<std::vector<WaitingRecording>()> list;
        std::function<void(const std::filesystem::path&)> openFolder;
        // Asks the user; true to delete.
        std::function<bool(const WaitingRecording&)> confirmDelete;
        std::function<bool(const WaitingRecording&)> remove;
        // The application's store, account, folders and alert.
        static Environment standard();
    };

    explicit WaitingRecordingsView(Environment environment, QWidget* parent = nullptr);

    // Reads the waiting recordings again.
    void reload();
    const std::vector<WaitingRecording>& recordings() const { return recordings_; }
    // The row of a recording, for tests: its text label and its two buttons.
    QWidget* rowOf(platform::ObjectID recording) const;

    void openFolder(const WaitingRecording& recording);
    void deleteRecording(const WaitingRecording& recording);

private:
    Environment environment_;
    std::vector<WaitingRecording> recordings_;
    QVBoxLayout* layout_ = nullptr;
    std::vector<QWidget*> rows_;
};

} // namespace ov
