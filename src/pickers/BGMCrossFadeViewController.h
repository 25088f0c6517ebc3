#pragma once

#include "foundation/controls/NSLabel.h"
#include "pickers/AudioPlayButton.h"
#include "pickers/AudioPreview.h"
#include "platform/ui/PushButton.h"
#include "platform/ui/View.h"

#include <QSlider>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ov {

// The music volume sheet of a template card: "volume 80%", a slider from 0 to 100 %, a round
// preview button that plays the music at the chosen volume (its ring shows how much has played;
// none without music) and a close mark. Each volume the user lets go of is reported at once
// through `audioLevelChanged`; closing reports nothing more. Make it with makeView (or
// `openVolumeSheet` in templates/MusicPickers.h).
class BGMCrossFadeViewController : public platform::View {
    Q_OBJECT
public:
    // The slider's positions: thousandths of the full volume.
    static constexpr int sliderSteps = 1000;
    static constexpr std::chrono::milliseconds progressInterval{100};
    static const QColor accentColor; // 244, 122, 88

    BGMCrossFadeViewController(std::int64_t templateID, int audioLevel, std::optional<std::string> audioURL,
                               QWidget* parent = nullptr);
    ~BGMCrossFadeViewController() override;
    void setupView() override;

    std::int64_t templateID = 0;
    // The volume in percent, 0 to 100.
    int audioLevel = 0;
    std::optional<std::string> audioURL;
    std::function<void(int level)> audioLevelChanged;

    // The whole percent of a slider value from 0 to 1: truncated, so 0.999 is 99 and only the
    // right end is 100; a value a hair under a whole percent because of binary fractions (0.29
    // is 0.28999...) still counts as that percent.
    static int levelForSliderValue(double value);

    // Actions.
    Q_INVOKABLE void dismissVC();
    Q_INVOKABLE void playButtonClicked();
    // The slider was let go at `value` (0 to 1).
    void volumeLevelChanged(double value);

    void updateVolumeLabel();
    void preparePlayer(const std::string& url);
    void stopPlayer();
    void addProgressObserver();
    void updateProgress(double time);

    NSLabel* volumeLabel() const { return volumeLabel_; }
    // The label's text without its colours ("volume 80%").
    QString volumeText() const;
    QSlider* slider() const { return slider_; }
    double sliderValue() const;
    // Null without music.
    AudioPlayButton* playButton() const { return playButton_; }
    platform::PushButton* closeButton() const { return closeButton_; }
    AudioPreviewPlayer* audioPlayer() const { return audioPlayer_.get(); }
    bool hasProgressObserver() const { return static_cast<bool>(audioPlayerOberverToken_); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    NSLabel* volumeLabel_ = nullptr;
    QSlider* slider_ = nullptr;
    AudioPlayButton* playButton_ = nullptr;
    platform::PushButton* closeButton_ = nullptr;
    std::unique_ptr<AudioPreviewPlayer> audioPlayer_;
    std::unique_ptr<QTimer> audioPlayerOberverToken_;
};

} // namespace ov
