// A card's picture from disk: registered with the back end as a local file, then its bytes put
// into the object store where the answer says (`ImageImporter`). Part of
// `VideoTemplateMergeViewModel`.
#include "templates/VideoTemplateMergeViewModel.h"
#include "upload/ImageImporter.h"

namespace ov {

void VideoTemplateMergeViewModel::uploadImportedImage(std::size_t cardIndex) {
    if (cardIndex >= templateCards.size() || !templateCards[cardIndex]->imageData) return;
    const auto& card = *templateCards[cardIndex];
    // The card's earlier upload, of a clip or another picture, is given up.
    uploaders_.erase(cardIndex);
    importedVideos.erase(cardIndex);
    s3VideoDict.erase(cardIndex);
    auto importer = environment_.makeImageImporter ? environment_.makeImageImporter() : ImageImporter::make();
    pictureImports_[cardIndex] = PictureImport{importer, std::nullopt};
    const std::string bytes = *card.imageData;
    std::weak_ptr<VideoTemplateMergeViewModel> weak = weak_from_this();
    std::weak_ptr<ImageImporter> weakImporter = importer;
    cardImports(cardIndex).importLocalFile(
        card.imageName, static_cast<std::int64_t>(bytes.size()), card.imageName,
        [weak, weakImporter, cardIndex, bytes](Response<std::vector<Video>> response) {
            auto self = weak.lock();
            auto importer = weakImporter.lock(); // none: this picture was given up since
            if (!self || !importer) return;
            importer->importImage(
                response.result, bytes,
                [weak, cardIndex](const Video& target) {
                    auto self = weak.lock();
                    if (!self || cardIndex >= self->templateCards.size()) return;
                    self->pictureImports_[cardIndex].target = target;
                    self->templateCards[cardIndex]->uploadImage = target;
                },
                [weak, cardIndex](Result<bool> result) {
                    if (auto self = weak.lock()) self->pictureDone(cardIndex, result);
                });
        });
}

void VideoTemplateMergeViewModel::putPicture(std::size_t cardIndex, const Video& target) {
    auto found = pictureImports_.find(cardIndex);
    if (found == pictureImports_.end() || cardIndex >= templateCards.size()) return;
    const auto& bytes = templateCards[cardIndex]->imageData;
    std::weak_ptr<VideoTemplateMergeViewModel> weak = weak_from_this();
    found->second.importer->uploadFile(target, bytes.value_or(""), [weak, cardIndex](Result<bool> result) {
        if (auto self = weak.lock()) self->pictureDone(cardIndex, result);
    });
}

void VideoTemplateMergeViewModel::pictureDone(std::size_t cardIndex, const Result<bool>& result) {
    if (const auto* error = result.error()) {
        // Kept for a retry: registered again, or put again where the registration said.
        imageUploadErrorBindable->setValue(CardError{cardIndex, *error});
        return;
    }
    pictureImports_.erase(cardIndex);
    imageUploadBindable->setValue(cardIndex);
}

bool VideoTemplateMergeViewModel::retryPicture(std::size_t cardIndex) {
    const auto found = pictureImports_.find(cardIndex);
    if (found == pictureImports_.end()) return false;
    if (const auto target = found->second.target) {
        putPicture(cardIndex, *target);
    } else {
        uploadImportedImage(cardIndex);
    }
    return true;
}

void VideoTemplateMergeViewModel::cancelPicture(std::size_t cardIndex) {
    const auto found = pictureImports_.find(cardIndex);
    if (found == pictureImports_.end()) return;
    const auto target = found->second.target;
    pictureImports_.erase(found); // releasing the importer stops its put
    if (!target || !target->id) {
        deleteCardAsset(cardIndex, std::nullopt); // a registration on its way goes too
        return;
    }
    if (cardIndex < templateCards.size()) {
        auto& card = *templateCards[cardIndex];
        if (card.uploadImage && card.uploadImage->id == target->id) card.uploadImage.reset();
    }
    deleteCardAsset(cardIndex, target->id);
}

} // namespace ov
