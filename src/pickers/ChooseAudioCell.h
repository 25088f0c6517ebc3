#pragma once

#include "backend/Audio.h"
#include "foundation/controls/NSLabel.h"
#include "pickers/AudioPlayButton.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

#include <functional>

namespace ov {

// A row of the track list, 60 points high: the round preview button at the left, the track's
// name, the check mark at the right and a grey line along the bottom. The "no music" row has no
// preview button and its name starts at the left edge. Make it with makeView.
class ChooseAudioCell : public platform::View {
    Q_OBJECT
public:
    static constexpr int rowHeight = 60;
    static constexpr int playButtonSize = 30;

    explicit ChooseAudioCell(QWidget* parent = nullptr);
    void setupView() override;

    AudioPlayButton* playButton = nullptr;
    platform::ImageView* imageView1 = nullptr;
    NSLabel* textLabel = nullptr;
    // Called with the button's new state after a click on it.
    std::function<void(AudioPlayButton::State)> playButtonClicked;

    // Shows `track` (the "no music" row when `isNoMusic`); its button shows stop while it plays.
    void configure(const Audio& track, bool isNoMusic, bool isPlaying, bool animated);
    void setChecked(bool checked);
    bool isChecked() const { return checked_; }
    // The button's action: flips its state and reports the new one.
    Q_INVOKABLE void onPlayButtonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool noMusic_ = false;
    bool checked_ = false;
};

} // namespace ov
