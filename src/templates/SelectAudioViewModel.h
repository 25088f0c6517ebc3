#pragma once

#include "backend/Audio.h"
#include "backend/Response.h"
#include "backend/VideoTemplatesRequestManager.h"
#include "foundation/Bindable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ov {

// A row of a list: `item` is the row, -1 for none.
struct IndexPath {
    int item = -1;
    int section = 0;
    bool operator==(const IndexPath&) const = default;
};

// The music choice without a window: the genre list, the tracks of the chosen genre (the "no
// music" entry first) and the hand-back of the choice. One per opening of the genre picker,
// shared with every track picker opened from it. Main thread. Made with `make`: a load's
// completion holds it weakly and does nothing once it is gone.
class SelectAudioViewModel : public std::enable_shared_from_this<SelectAudioViewModel> {
public:
    using SelectionHandler = std::function<void(const std::optional<Audio>&)>;

    // `dataManager` must outlive the model (the merge model's request manager).
    static std::shared_ptr<SelectAudioViewModel> make(std::int64_t templateID,
                                                      VideoTemplatesRequestManager& dataManager);

    // The "no music" row: id -11111111, the localised "No Music", no file.
    static Audio noMusicAudio();
    // Whether a row is the "no music" row: its id and its (localised) name both match.
    static bool isNoMusic(const Audio& audio);

    std::vector<AudioGenre> genres;
    std::int64_t templateID = 0;
    // The row whose track is being previewed (item -1: none).
    std::optional<IndexPath> selectedIndexPath;
    // The track chosen before the pickers opened: the row with its id shows the check mark.
    std::optional<Audio> selectedAudio;
    AudioGenre selectedGenre = AudioGenre::jazz;
    // Called with the chosen track, or with nothing for no music.
    SelectionHandler audioSelectionHandler;
    VideoTemplatesRequestManager& dataManager;
    // The rows of the track list: the "no music" entry, then the loaded tracks.
    std::vector<Audio> audios;
    // A track list arrived (the tracks without the "no music" entry; read `audios`).
    std::shared_ptr<Bindable<std::vector<Audio>>> audiosBindable;
    // A load failed (`audios` keeps what it had).
    std::shared_ptr<Bindable<OVError>> errorBindable;

    // A track picker opens: no list, no previewed row, no pending value.
    void resetForNewList();
    // Requests the tracks of `selectedGenre`. Only the newest load's answer counts: an answer to
    // an earlier load (another genre, a retry) is dropped.
    void fetchAudios();
    void handleAudiosResponse(const Result<std::vector<Audio>>& result);
    // Whether row `row` of the track list shows the check mark.
    bool isChecked(std::size_t row) const;
    // The track of a row chosen by the user; nothing for the "no music" row. The handler is
    // called with it.
    std::optional<Audio> chooseRow(std::size_t row);

private:
    SelectAudioViewModel(std::int64_t templateID, VideoTemplatesRequestManager& dataManager);

    std::uint64_t loadGeneration_ = 0;
};

} // namespace ov
