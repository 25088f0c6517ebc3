/*
 * Installs the function with which the merge screen makes its media library picker. Each call
 * turns the request into a picker and a forwarder that passes its picks back to the request's
 * callbacks, and ties the forwarder's life to the picker's.
 */
#include "pickers/TemplatePickers.h"

#include "pickers/PickerDelegates.h"
#include "pickers/VBGFilterVc.h"
#include "pickers/VBGSearchVc.h"
#include "pickers/VideoLibraryViewController.h"
#include "templates/VideoTemplatesMergeViewController.h"

namespace ov {

namespace {

// Hands the picker's report back to the merge screen's request; lives as long as the picker.
class LibraryPickForwarder final : public TemplateDelegate, public BackDel {
public:
    explicit LibraryPickForwarder(LibraryPickRequest request) : request_(std::move(request)) {}

    void didSelectLibraryVideo(bool isImage, const std::string& address, const Video& item,
                               std::int64_t assetType) override {
        // A request may leave out either callback; the pick is then dropped.
        if (request_.picked) request_.picked(item, isImage, address, assetType);
    }
    void didApplyVirtualBackground(const std::string& source, const std::string& assetID,
                                   std::int64_t background) override {
        if (request_.applied) request_.applied(source, assetID, background);
    }

private:
    LibraryPickRequest request_;
};

LibraryListing::Mode modeFor(LibraryPickRequest::Kind kind) {
    switch (kind) {
    case LibraryPickRequest::Kind::importImage:
        return LibraryListing::Mode::importImage;
    case LibraryPickRequest::Kind::importVideo:
        return LibraryListing::Mode::importVideo;
    case LibraryPickRequest::Kind::virtualBackground:
        break;
    }
    // Reached by the virtual background kind and by any value outside the enum.
    return LibraryListing::Mode::virtualBackground;
}

} // namespace

void registerTemplatePickers() {
    VideoTemplatesMergeViewController::libraryPickerFactory() = [](QWidget* parent,
                                                                   LibraryPickRequest request) -> QWidget* {
        auto* picker = platform::makeView<VideoLibraryViewController>(modeFor(request.kind), parent);
        // Has to be read before the request is moved into the forwarder on the next line.
        picker->virtualassetId = request.videoAssetID;
        auto* forwarder = new LibraryPickForwarder(std::move(request));
        // One object serves both roles, so it is deleted once.
        picker->delegate = forwarder;
        picker->backdelegate = forwarder;
        // The signal comes from the picker's QObject base, after the picker's own destructor has
        // run, so the delegates stay valid until then.
        QObject::connect(picker, &QObject::destroyed, [forwarder] { delete forwarder; });
        // Deletion waits for the event loop, because the picker may still be running its own code
        // when it calls this.
        picker->onDismiss = [picker] { picker->deleteLater(); };
        return picker;
    };
}

} // namespace ov
