/*
 * Fills the factory slots through which the template screens open the track picker, the genre
 * picker and the volume sheet. It has to run before those slots are used; running it again only
 * sets equivalent functions. Each factory passes the request's values to the screen it makes and
 * returns it as a plain QWidget.
 */
#include "pickers/MusicPickers.h"

#include "pickers/BGMCrossFadeViewController.h"
#include "pickers/ChooseAudioViewController.h"
#include "templates/ChooseGenreViewController.h"
#include "templates/MusicPickers.h"
#include "templates/TemplateSettingsViewController.h"
#include "templates/VideoTemplatesMergeViewController.h"

namespace ov {

void registerMusicPickers() {
    auto& factories = musicPickerFactories();
    factories.makeTrackPicker = [](std::shared_ptr<SelectAudioViewModel> model, std::function<void()> back,
                                   std::function<void()> chosen, QWidget* parent) -> QWidget* {
        auto* picker = platform::makeView<ChooseAudioViewController>(std::move(model), parent);
        picker->backClickHandler = std::move(back);
        picker->ClickHandler = std::move(chosen);
        return picker;
    };
    factories.makeVolumeSheet = [](MusicVolumeRequest request, QWidget* parent) -> QWidget* {
        auto* sheet = platform::makeView<BGMCrossFadeViewController>(request.templateID, request.audioLevel,
                                                                     std::move(request.audioURL), parent);
        sheet->audioLevelChanged = std::move(request.audioLevelChanged);
        return sheet;
    };
    // The settings panel's music button and the merge screen's volume button open these.
    TemplateSettingsViewController::genrePickerFactory() = [](QWidget* parent, GenrePickerRequest request) -> QWidget* {
        // The manager is dereferenced below, so without one the caller gets null and has to allow
        // for it.
        if (!request.dataManager) return nullptr;
        return openGenrePicker(parent, request.templateID, *request.dataManager, request.currentTrack,
                               std::move(request.selectionHandler));
    };
    VideoTemplatesMergeViewController::volumeSheetFactory() = [](QWidget* parent,
                                                                 VolumeSheetRequest request) -> QWidget* {
        MusicVolumeRequest music;
        music.templateID = request.templateID;
        // The sheet takes whole levels, so any fraction is cut off: 62.8 would become 62.
        music.audioLevel = static_cast<int>(request.volume);
        music.audioURL = std::move(request.musicURL);
        // Wrapped only when there is a handler: a lambda around an empty function would look set
        // and then fail when called.
        if (auto changed = std::move(request.audioLevelChanged)) {
            music.audioLevelChanged = [changed](int level) { changed(level); };
        }
        // Looks the factory up at call time, so a makeVolumeSheet replaced later is used here too.
        return musicPickerFactories().makeVolumeSheet(std::move(music), parent);
    };
}

} // namespace ov
