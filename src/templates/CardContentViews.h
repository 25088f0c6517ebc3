#pragma once

#include "backend/VideoTemplate.h"
#include "foundation/controls/ActivityIndicator.h"
#include "foundation/controls/NSLabel.h"
#include "foundation/controls/OVButton.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov {

namespace platform {
class HttpTask;
}

// The still picture of an image card: the picture on black, round delete and background-music
// buttons in the top-left corner, a dimmed upload layer with a pulsing bar and a caption, and a
// busy indicator while the picture is fetched. A button whose handler is not set does nothing.
// Make it with makeView; main thread.
class ImportedImageView : public platform::View {
    Q_OBJECT
public:
    static constexpr int deleteButtonSize = 35;

    explicit ImportedImageView(QWidget* parent = nullptr);
    ~ImportedImageView() override;
    void setupView() override;

    std::function<void()> deleteButtonHandler;
    std::function<void()> bgmButtonHandler;

    platform::ImageView* imageView() const { return imageView_; }
    platform::View* deleteBlurView() const { return deleteBlurView_; }
    platform::View* bgmBlurView() const { return bgmBlurView_; }
    OVButton* deleteButton() const { return deleteButton_; }
    OVButton* bgmButton() const { return bgmButton_; }
    platform::View* progressContainerView() const { return progressContainerView_; }
    NSLabel* progressLabel() const { return progressLabel_; }
    ActivityIndicator* progressBar() const { return progressBar_; }
    ActivityIndicator* activityIndicator() const { return activityIndicator_; }

    // Hides the upload layer and starts the busy indicator over the whole tile.
    void showActivityIndicator();
    // Fetches the picture at `url` (http or https). A 2xx answer that is a picture is shown and
    // its bytes go to `completion`, on the main thread; any other outcome leaves the picture as
    // it was and calls nothing. The busy indicator stops either way. No address: nothing happens.
    void loadImage(const std::optional<std::string>& url, std::function<void(const std::string& bytes)> completion);

    Q_INVOKABLE void deleteButtonClicked();
    Q_INVOKABLE void bgmButtonClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    platform::ImageView* imageView_ = nullptr;
    platform::View* deleteBlurView_ = nullptr;
    platform::View* bgmBlurView_ = nullptr;
    OVButton* deleteButton_ = nullptr;
    OVButton* bgmButton_ = nullptr;
    platform::View* progressContainerView_ = nullptr;
    NSLabel* progressLabel_ = nullptr;
    ActivityIndicator* progressBar_ = nullptr;
    ActivityIndicator* activityIndicator_ = nullptr;
    std::shared_ptr<platform::HttpTask> download_;
};

// The chooser of an empty card: a white panel with a soft shadow and a dashed accent frame,
// one choice per way the card may be filled (icon over caption), in the order given.
class VTChooseFileView : public platform::View {
    Q_OBJECT
public:
    static constexpr int leadingMargin = 14;

    explicit VTChooseFileView(QWidget* parent = nullptr);
    void setupView() override;

    std::function<void(VideoTemplateCard::OptionList)> buttonClickHandler;

    // Replaces the choices (duplicates give duplicate choices; an empty list leaves the row empty).
    void setOptions(const std::vector<VideoTemplateCard::OptionList>& options);
    // The choices' buttons, in order.
    std::vector<OVButton*> optionButtons() const;
    QWidget* stackView() const { return stackView_; }
    // The dashed frame for the current size.
    QRectF decorationRect() const;

    static QString optionCaption(VideoTemplateCard::OptionList option);
    static const char* optionIcon(VideoTemplateCard::OptionList option);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeOptionView(VideoTemplateCard::OptionList option);

    QWidget* stackView_ = nullptr;
};

} // namespace ov
