#pragma once

#include "foundation/controls/OVButton.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "templates/VideoMergeVideoTemplateCard.h"

#include <QLabel>
#include <QScrollArea>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace ov {

// The mark under a step's number.
enum class StepAccessory { none, tick, lock, rec };
// A locked step shows the lock; a step with content (a clip or a picture) the tick; a step that
// can be recorded the "REC" badge; an import-only step nothing.
StepAccessory stepAccessory(const VideoMergeVideoTemplateCard& card);

// Which step is current and which are marked incomplete, without a window. Each change answers
// what the merge screen is told: the new current step and a list (the incomplete steps after a
// merge check, [0] after a click), or nothing when the current step did not change.
struct StepSelection {
    using Report = std::pair<std::size_t, std::vector<std::size_t>>;
    std::size_t selectedIndex = 0;
    std::vector<std::size_t> errorIndices;

    // A click: an incomplete step loses its mark; a new step becomes current.
    std::optional<Report> click(std::size_t index);
    // The merge check found these steps incomplete (in its order): all are marked, the first
    // becomes current. An empty list changes nothing.
    std::optional<Report> showErrors(const std::vector<std::size_t>& indices);
    bool isError(std::size_t index) const;
};

// One step's tile: "STEP" over the two-digit number, the step's mark, the current step
// highlighted, an incomplete step framed in red.
class VTPageIndicatorCell : public platform::View {
    Q_OBJECT
public:
    static constexpr QSize itemSize{87, 84};

    explicit VTPageIndicatorCell(QWidget* parent = nullptr);
    void setupView() override;
    void configureStep(int number, bool selected);
    void configureCard(const VideoMergeVideoTemplateCard& card, bool error, bool selected);

    QLabel* stepLabel() const { return stepLabel_; }
    StepAccessory accessory() const { return accessory_; }
    bool isErrorIndication() const { return isErrorIndication_; }
    bool isSelected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

signals:
    void clicked();

private:
    QLabel* stepLabel_ = nullptr;
    StepAccessory accessory_ = StepAccessory::none;
    bool isErrorIndication_ = false;
    bool selected_ = false;
};

// The strip of steps: one tile per card, scrolling sideways without a scroll bar.
class VTPageIndicator : public QScrollArea {
    Q_OBJECT
public:
    explicit VTPageIndicator(std::vector<MergeCard> cards, QWidget* parent = nullptr);

    std::function<void(std::size_t, const std::vector<std::size_t>&)> pageSelectionChanged;

    void showErrors(const std::vector<std::size_t>& indices);
    // Shows the step's card as it is now.
    void reloadItem(std::size_t index);
    void didSelectItem(std::size_t index);
    const StepSelection& selection() const { return selection_; }
    VTPageIndicatorCell* cell(std::size_t index) const { return cells_.at(index); }
    QWidget* collectionView() const { return widget(); }

private:
    void report(const std::optional<StepSelection::Report>& change);

    std::vector<MergeCard> templateCards_;
    std::vector<VTPageIndicatorCell*> cells_;
    StepSelection selection_;
};

// The bar under the merge screen: the settings button (with a green dot while music is chosen)
// and the strip of steps.
class VideoTemplatesBottomBar : public platform::View {
    Q_OBJECT
public:
    static constexpr int bgmButtonSize = 48;
    static constexpr int leftPadding = 12;
    static constexpr int dotSize = 8;

    explicit VideoTemplatesBottomBar(QWidget* parent = nullptr);
    void setupView() override;
    void setupPageIndicator(const std::vector<MergeCard>& cards);

    std::function<void()> bgmButtonClickHandler;
    std::function<void(std::size_t)> pageSelectionChanged;

    void showDotIndicator();
    void hideDotIndicator();
    bool isDotShown() const { return dotIndicator_ && !dotIndicator_->isHidden(); }
    platform::View* dotIndicator() const { return dotIndicator_; }
    // The dot's frame in the settings button: its corner on the button's circle at 60 degrees.
    QRectF dotFrame() const;

    OVButton* backgroundMusicButton() const { return backgroundMusicButton_; }
    VTPageIndicator* pageIndicator() const { return pageIndicator_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    platform::View* bgmButtonContainerView_ = nullptr;
    OVButton* backgroundMusicButton_ = nullptr;
    VTPageIndicator* pageIndicator_ = nullptr;
    platform::View* dotIndicator_ = nullptr; // made on first show
};

} // namespace ov
