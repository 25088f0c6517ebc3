#pragma once

#include "backend/Audio.h"
#include "templates/SelectAudioViewModel.h"

#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace ov {

class ChooseGenreViewController;
class VideoTemplatesRequestManager;

// The music screens of a template flow. The genre picker lives here; the track picker and the
// volume sheet belong to the pickers layer above, which registers how they are made at start-up
// (`registerMusicPickers` in pickers/MusicPickers.h). Main thread.

// Opens the genre picker over the bottom 300 points of `opener` (its full width). Choosing a
// track hands it to `handler`; choosing "No Music" hands nothing; Cancel calls nothing. Either
// way the picker closes itself (hidden, then deleted). `dataManager` (the merge model's) must
// outlive the picker; `current` is the track chosen so far (its row shows the check mark).
ChooseGenreViewController* openGenrePicker(QWidget* opener, std::int64_t templateID,
                                           VideoTemplatesRequestManager& dataManager,
                                           const std::optional<Audio>& current,
                                           SelectAudioViewModel::SelectionHandler handler);

// What the volume sheet of a card is opened with.
struct MusicVolumeRequest {
    std::int64_t templateID = 0;
    // The card's music volume in percent (0 to 100).
    int audioLevel = 0;
    // Where the music plays from (the chosen track's `url`); none: no preview button.
    std::optional<std::string> audioURL;
    // Called with every volume the user sets, in percent.
    std::function<void(int level)> audioLevelChanged;
};

// Opens the volume sheet as a child of `opener` over `frame` (the bottom bar). The opener keeps
// the returned pointer (a QPointer: the sheet deletes itself when closed) and closes an earlier
// sheet before opening another. Null when no sheet is registered.
QWidget* openVolumeSheet(QWidget* opener, const QRect& frame, MusicVolumeRequest request);

// How the pickers layer makes its screens; filled at start-up.
struct MusicPickerFactories {
    // A track picker for the model's `selectedGenre`, a child of `parent`. `back` runs after its
    // Back button, `chosen` after a track or no music was chosen.
    std::function<QWidget*(std::shared_ptr<SelectAudioViewModel> model, std::function<void()> back,
                           std::function<void()> chosen, QWidget* parent)>
        makeTrackPicker;
    std::function<QWidget*(MusicVolumeRequest request, QWidget* parent)> makeVolumeSheet;
};
MusicPickerFactories& musicPickerFactories();

} // namespace ov
