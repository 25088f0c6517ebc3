#pragma once

#include "app/preferences/AdvancedSettingsModel.h"
#include "foundation/controls/BaseNSControl.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QLabel;

namespace ov {

class Checkbox;
class DropDownListView;
class DropDownView;
class ImageButton;
class ScrollView;
class WebcamSelectionView;

// The advanced recording settings, shown as the main window's content: the screen-capture,
// webcam and audio sections with their check boxes, the four corner tiles of the webcam
// position and drop-down fields. A section
// whose source is off in the options panel is covered and its controls disabled. The close icon
// goes back to the home screen. It reflects an `AdvancedSettingsModel`.
class AdvancedSettingsView final : public QWidget {
    Q_OBJECT
public:
    using Field = AdvancedSettingsModel::Field;
    using Check = AdvancedSettingsModel::Check;

    explicit AdvancedSettingsView(QWidget* parent = nullptr,
                                  AdvancedSettingsHooks hooks = AdvancedSettingsHooks::shared());
    ~AdvancedSettingsView() override;

    AdvancedSettingsModel& model() { return model_; }
    DropDownView* dropDown(Field field) const { return dropDowns_.at(static_cast<std::size_t>(field)); }
    // The field's list, made on first use.
    DropDownListView* dropDownList(Field field);
    Checkbox* checkbox(Check check) const { return checkboxes_.at(static_cast<std::size_t>(check)); }
    Checkbox* showWebcamPreviewCheckbox() const { return showWebcamPreviewCheckbox_; }
    WebcamSelectionView* cornerView(WebcamPosition position) const {
        return corners_.at(static_cast<std::size_t>(position));
    }
    WebcamSelectionView* selectedWebcamPositionView() const { return selectedWebcamPositionView_; }
    QWidget* screenRecordingDisabledView() const { return screenRecordingDisabledView_; }
    QWidget* webcamDisabledView() const { return webcamDisabledView_; }
    QWidget* audioDisabledView() const { return audioDisabledView_; }
    QLabel* webcamSizeLabel() const { return webcamSizeLabel_; }
    QLabel* webcamPositionLabel() const { return webcamPositionLabel_; }
    QLabel* aspectRatioLabel() const { return aspectRatioLabel_; }
    ImageButton* backButton() const { return backButton_; }

    Q_INVOKABLE void checkboxClicked(ov::BaseNSControl* sender);
    Q_INVOKABLE void webcamPositionChanged(ov::BaseNSControl* sender);
    Q_INVOKABLE void closeButtonClicked();
    void fieldClicked(Field field);

private:
    void build();
    void reflect();
    void select(WebcamSelectionView* corner);

    AdvancedSettingsModel model_;
    ScrollView* scrollView_ = nullptr;
    QWidget* document_ = nullptr;
    ImageButton* backButton_ = nullptr;
    std::array<DropDownView*, 5> dropDowns_{};
    std::array<std::unique_ptr<DropDownListView>, 5> lists_;
    std::array<Checkbox*, 4> checkboxes_{};
    Checkbox* showWebcamPreviewCheckbox_ = nullptr;
    std::array<WebcamSelectionView*, 4> corners_{};
    WebcamSelectionView* selectedWebcamPositionView_ = nullptr;
    QWidget* screenRecordingDisabledView_ = nullptr;
    QWidget* webcamDisabledView_ = nullptr;
    QWidget* audioDisabledView_ = nullptr;
    QLabel* webcamSizeLabel_ = nullptr;
    QLabel* webcamPositionLabel_ = nullptr;
    QLabel* aspectRatioLabel_ = nullptr;
    // The field whose list a press on that same field just closed (the press closes the pop-up
    // before the field sees its click).
    std::optional<Field> closedByPress_;
    QElapsedTimer closedByPressTime_;
};

} // namespace ov
