/*
 * Keeps the rows of a track picker for one genre and passes the user's choice back. fetchAudios
 * requests the tracks, handleAudiosResponse turns the answer into rows behind a leading "no music"
 * entry, and chooseRow translates a row into a track, or into nothing, for the selection handler.
 * Row numbers index `audios`, so the first loaded track is row 1.
 */
#include "templates/SelectAudioViewModel.h"

#include "Tessakit/Localized.h"

namespace ov {

namespace {
constexpr const char* noMusicKey = "ov.mobile.videoTemplates.audioPicker.noMusic";
}

SelectAudioViewModel::SelectAudioViewModel(std::int64_t id, VideoTemplatesRequestManager& manager)
    : genres(allAudioGenres.begin(), allAudioGenres.end()),
      templateID(id),
      dataManager(manager),
      audiosBindable(Bindable<std::vector<Audio>>::create(std::vector<Audio>{})),
      errorBindable(Bindable<OVError>::create()) {}

std::shared_ptr<SelectAudioViewModel> SelectAudioViewModel::make(std::int64_t templateID,
                                                                 VideoTemplatesRequestManager& dataManager) {
    // The weak pointer taken in fetchAudios works only while a shared_ptr owns the model.
    // std::make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<SelectAudioViewModel>(new SelectAudioViewModel(templateID, dataManager));
}

Audio SelectAudioViewModel::noMusicAudio() {
    Audio audio;
    audio.id = Audio::noMusicID;
    audio.name = Tessakit::localized(noMusicKey);
    audio.url = "file://no/file/path";
    return audio;
}

bool SelectAudioViewModel::isNoMusic(const Audio& audio) {
    return audio.id == Audio::noMusicID && audio.name == Tessakit::localized(noMusicKey);
}

void SelectAudioViewModel::resetForNewList() {
    audiosBindable->setValue(std::nullopt);
    selectedIndexPath.reset();
    audios.clear();
}

void SelectAudioViewModel::fetchAudios() {
    const std::uint64_t generation = ++loadGeneration_;
    std::weak_ptr<SelectAudioViewModel> weak = weak_from_this();
    dataManager.fetchMediaLibrary(selectedGenre, [weak, generation](Response<std::vector<Audio>> response) {
        auto self = weak.lock();
        // After two quick loads the answer to load 1 finds the counter at 2 and is dropped.
        if (!self || generation != self->loadGeneration_) return;
        self->handleAudiosResponse(response.result);
    });
}

void SelectAudioViewModel::handleAudiosResponse(const Result<std::vector<Audio>>& result) {
    if (const auto* error = result.error()) {
        errorBindable->setValue(*error);
        return;
    }
    const auto& tracks = *result.value();
    audios.clear();
    audios.push_back(noMusicAudio());
    audios.insert(audios.end(), tracks.begin(), tracks.end());
    // Set only after `audios` is filled, so code that reacts to it finds the complete rows.
    audiosBindable->setValue(tracks);
}

bool SelectAudioViewModel::isChecked(std::size_t row) const {
    if (row >= audios.size()) return false;
    if (selectedAudio) return selectedAudio->id == audios[row].id;
    // With no earlier choice the check mark goes to row 0, the "no music" entry.
    return row == 0;
}

std::optional<Audio> SelectAudioViewModel::chooseRow(std::size_t row) {
    if (row >= audios.size()) return std::nullopt;
    const Audio track = audios[row];
    std::optional<Audio> chosen;
    if (!isNoMusic(track)) chosen = track;
    // A copy: the handler may close the pickers and with them this model.
    if (auto handler = audioSelectionHandler) handler(chosen);
    return chosen;
}

} // namespace ov
