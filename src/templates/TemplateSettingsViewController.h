#pragma once

#include "backend/Audio.h"
#include "foundation/controls/NSLabel.h"
#include "foundation/controls/OVButton.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "templates/VideoTemplateMergeViewModel.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace ov {

// The merge screen hears what the settings panel chose when the panel closes: the track (none
// for no music), the transitions switch and whether the music was picked at all.
class AudioDelegate {
public:
    virtual ~AudioDelegate() = default;
    virtual void didChangeTemplateSettings(const std::optional<Audio>& audio, bool transition, MusicChange change) = 0;
};

// The settings panel hears the transitions switch when the transition panel closes.
class TransitionDelegate {
public:
    virtual ~TransitionDelegate() = default;
    virtual void didChangeTransition(bool transition) = 0;
};

// What the music picker is opened with.
struct GenrePickerRequest {
    std::int64_t templateID = 0;
    VideoTemplatesRequestManager* dataManager = nullptr;
    std::optional<Audio> currentTrack;
    // A track, or none for the no-music entry.
    std::function<void(const std::optional<Audio>&)> selectionHandler;
};

// The panel with one switch for smooth transitions between the clips, over the settings panel.
// A click outside its white area closes it and hands the switch to its delegate.
class TemplateTransitionViewController : public platform::View {
    Q_OBJECT
public:
    static constexpr QSize viewSize{650, 300};

    explicit TemplateTransitionViewController(QWidget* parent = nullptr);
    void setupView() override;

    bool transitionVal = false;
    TransitionDelegate* delegate = nullptr;

    // Shows the switch as `transitionVal` says.
    void refreshSwitch();
    platform::View* detailsView() const { return detailsView_; }
    platform::ImageView* enableImg() const { return enableImg_; }
    NSLabel* titleLb() const { return titleLb_; }
    QLabel* descriptionLb() const { return descriptionLb_; }

    void enableImgClicked();
    void backViewClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    platform::View* detailsView_ = nullptr;
    platform::ImageView* enableImg_ = nullptr;
    NSLabel* titleLb_ = nullptr;
    QLabel* descriptionLb_ = nullptr;
};

// The merge screen's settings, over its lower 300 points: "Background music" (the genre and
// track picker) and "Transition effects" (the transition panel), each tile with a green dot while
// its setting is on. A pick is kept by the view model at once; the rest reaches the delegate
// when the panel closes (its close button or a click outside the upper area).
class TemplateSettingsViewController : public platform::View, public TransitionDelegate {
    Q_OBJECT
public:
    static constexpr QSize viewSize{650, 300};
    static constexpr int dotSize = 8;

    explicit TemplateSettingsViewController(std::shared_ptr<VideoTemplateMergeViewModel> viewModel,
                                            QWidget* parent = nullptr);
    void setupView() override;

    // Opens the music picker inside `parent` (the panel) and answers it; none opens nothing. The
    // picker hands its choice to the request's handler.
    static std::function<QWidget*(QWidget* parent, GenrePickerRequest request)>& genrePickerFactory();

    AudioDelegate* delegate = nullptr;
    std::optional<Audio> audiodata;
    bool dotsetup = false;
    bool transitionVal = false;
    // Whether a track or the no-music entry was picked while the panel was open.
    MusicChange musicChange = MusicChange::unchanged;

    void musicViewClicked();
    void transitionViewClicked();
    Q_INVOKABLE void backViewClicked();
    // The picker's answer: a track, or none for no music.
    void didChooseMusic(const std::optional<Audio>& track);
    void didChangeTransition(bool transition) override;

    platform::View* detailsView() const { return detailsView_; }
    platform::View* musicView() const { return musicView_; }
    platform::View* transitionView() const { return transitionView_; }
    OVButton* closeButton() const { return closeButton_; }
    bool isMusicDotShown() const { return musicDot_ && !musicDot_->isHidden(); }
    bool isTransitionDotShown() const { return transitionDot_ && !transitionDot_->isHidden(); }
    TemplateTransitionViewController* transitionController() const { return controller_; }
    QWidget* genrePicker() const { return genrePicker_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    platform::View* makeTile(const char* image, const QString& title, platform::ImageView*& icon);
    void showDot(platform::View*& dot, platform::ImageView* icon);

    std::shared_ptr<VideoTemplateMergeViewModel> viewModel_;
    platform::View* detailsView_ = nullptr;
    NSLabel* titleLbval_ = nullptr;
    platform::View* musicView_ = nullptr;
    platform::View* transitionView_ = nullptr;
    platform::ImageView* musicIcon_ = nullptr;
    platform::ImageView* transitionIcon_ = nullptr;
    platform::View* musicDot_ = nullptr;
    platform::View* transitionDot_ = nullptr;
    OVButton* closeButton_ = nullptr;
    TemplateTransitionViewController* controller_ = nullptr;
    QPointer<QWidget> genrePicker_;
    bool dotsApplied_ = false;
};

} // namespace ov
