#pragma once

#include "foundation/controls/ActivityIndicator.h"
#include "foundation/controls/NSLabel.h"
#include "foundation/controls/OVButton.h"
#include "platform/ui/View.h"
#include "templates/ChaseSeek.h"

#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace ov {

namespace platform {
class Player;
}
class VideoPlayerScrubber;

// Plays one clip of a template card, with its controls over the picture: a round play/pause
// button in the middle and a time bar along the bottom. The controls show while the pointer is
// over the player, while paused and after a load; they hide when the pointer leaves and 1.3 s
// after playing or scrubbing starts. Scrubbing seeks one seek at a time and ends where the
// slider was left. A clip that cannot be loaded (an address that answers an error, a file that is
// no movie) says so over the picture until the next load. Make it with makeView; main thread.
class VideoPlayer : public platform::View {
    Q_OBJECT
public:
    enum class State { play, pause };
    static constexpr int hideDelayMs = 1000; // then the controls fade out 0.3 s later
    static constexpr int fadeDelayMs = 300;

    explicit VideoPlayer(QWidget* parent = nullptr);
    ~VideoPlayer() override;
    void setupView() override;

    // The clip to play; takes effect at the next `load`.
    std::string assetURL;
    // (Re)loads `assetURL`: paused at the start, controls shown.
    void load();
    // Drops the clip (and stops reporting its time).
    void unload();

    Q_INVOKABLE void playButtonClicked();
    void togglePlayPause();
    // The slider moved to `fraction` (0 to 1) of the clip.
    void scrubTo(double fraction);

    static constexpr const char* failureText = "This clip could not be loaded";

    State currentState() const { return currentState_; }
    // Shown while the clip loaded last could not be loaded.
    NSLabel* failureLabel() const { return failureLabel_; }
    bool controlsShown() const { return controlsOverLayView_->isVisible(); }
    platform::Player* player() const { return player_; }
    VideoPlayerScrubber* scrubber() const { return scrubber_; }
    OVButton* playButton() const { return playButton_; }
    QWidget* controlsOverLayView() const { return controlsOverLayView_; }
    const ChaseSeek& chase() const { return chase_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void setControlsShown(bool shown);
    // Places the overlay's own children for the current size.
    virtual void layoutControls();

private:
    void startControlsHideTimer();
    void resetToStart();
    void updateScrubber(double current, double duration);
    void clipFailed(const QString& message);

    platform::Player* player_ = nullptr;
    VideoPlayerScrubber* scrubber_ = nullptr;
    OVButton* playButton_ = nullptr;
    platform::View* playButtonContainer_ = nullptr;
    QWidget* controlsOverLayView_ = nullptr;
    NSLabel* failureLabel_ = nullptr;
    State currentState_ = State::pause;
    ChaseSeek chase_;
    QTimer overlayTimer_;
    QTimer fadeTimer_;
    bool loaded_ = false;
};

// The player of a template card: besides the base controls, round delete, background-music and
// retake buttons (with a "Retake" caption) that show and hide with the controls, and a busy
// indicator over the whole player while a clip is being fetched. A button whose handler is not
// set does nothing.
class VTVideoPlayer : public VideoPlayer {
    Q_OBJECT
public:
    static constexpr int deleteButtonSize = 35;

    explicit VTVideoPlayer(QWidget* parent = nullptr);
    void setupView() override;

    std::function<void()> deleteButtonHandler;
    std::function<void()> bgmButtonHandler;
    std::function<void()> retakeButtonHandler;

    platform::View* deleteBlurView() const { return deleteBlurView_; }
    platform::View* bgmBlurView() const { return bgmBlurView_; }
    platform::View* retakeBlurView() const { return retakeBlurView_; }
    NSLabel* retakeLabel() const { return retakeLabel_; }
    OVButton* deleteButton() const { return deleteButton_; }
    OVButton* bgmButton() const { return bgmButton_; }
    OVButton* retakeButton() const { return retakeButton_; }
    // Made and added to the controls on the first call; every call starts it.
    void showActivityIndicator();
    ActivityIndicator* activityIndicator() const { return activityIndicator_; }

    Q_INVOKABLE void deleteButtonClicked();
    Q_INVOKABLE void bgmButtonClicked();
    Q_INVOKABLE void retakeButtonClicked();

protected:
    void layoutControls() override;

private:
    platform::View* deleteBlurView_ = nullptr;
    platform::View* bgmBlurView_ = nullptr;
    platform::View* retakeBlurView_ = nullptr;
    OVButton* deleteButton_ = nullptr;
    OVButton* bgmButton_ = nullptr;
    OVButton* retakeButton_ = nullptr;
    NSLabel* retakeLabel_ = nullptr;
    ActivityIndicator* activityIndicator_ = nullptr;
};

// A round dark container of `side` points for one of the cards' round buttons.
platform::View* makeRoundContainer(QWidget* parent, int side);
// A round button of `side` points in such a container, showing the named image.
OVButton* makeRoundImageButton(platform::View* container, const char* imageName, int side);

} // namespace ov
