#include "pickers/MusicPickers.h"

#include "pickers/BGMCrossFadeViewController.h"
#include "pickers/ChooseAudioViewController.h"
#include "templates/MusicPickers.h"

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
    factories.makeVolumeSheet = [](VolumeSheetRequest request, QWidget* parent) -> QWidget* {
        auto* sheet = platform::makeView<BGMCrossFadeViewController>(request.templateID, request.audioLevel,
                                                                     std::move(request.audioURL), parent);
        sheet->audioLevelChanged = std::move(request.audioLevelChanged);
        return sheet;
    };
}

} // namespace ov
