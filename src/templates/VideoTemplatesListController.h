#pragma once

#include "backend/VideoTemplate.h"
#include "foundation/controls/CollectionViewControllers.h"
#include "foundation/controls/NSLabel.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "templates/VideoTemplatesListViewModel.h"

#include <functional>
#include <memory>

namespace ov {

// One template of the list: its picture on black (a third of the width plus 20), its name and
// "Created on dd-MM-yyyy". A pointing hand while the pointer is over it.
class VideoTemplatesCollectionViewCell : public platform::View {
    Q_OBJECT
public:
    static constexpr QSize itemSize{388, 110};

    explicit VideoTemplatesCollectionViewCell(QWidget* parent = nullptr);
    void setupView() override;
    void configure(const VideoTemplate& videoTemplate);
    // Clears the picture (before the item shows another template).
    void prepareForReuse();

    platform::ImageView* previewImage() const { return previewImage_; }
    NSLabel* title1() const { return title1_; }
    NSLabel* subtitle() const { return subtitle_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    platform::ImageView* previewImage_ = nullptr;
    NSLabel* title1_ = nullptr;
    NSLabel* subtitle_ = nullptr;
};

// The "Video Flows" segment of the home window: the back end's templates in one column, with a
// spinner while the first list loads, an empty state, and an error state with Retry. Clicking a
// template opens its merge screen in the Video Flows window. Make it with makeView (registered
// as "VideoTemplatesListController").
class VideoTemplatesListController : public PaginatedCollectionViewController {
    Q_OBJECT
public:
    static constexpr QSize viewSize{420, 402};

    explicit VideoTemplatesListController(QWidget* parent = nullptr);
    void setupView() override;

    const std::shared_ptr<VideoTemplatesListViewModel>& viewModel() const { return viewModel_; }

    // Reloads from the first template (every show of the view does too).
    void refreshList() override;
    void loadNextPage() override;
    std::optional<QVariantList> items() const override;

    int numberOfItems(CollectionView&) override;
    QWidget* makeItem(CollectionView& collectionView, int index) override;

    // The user clicked the template at `index`.
    void didSelectTemplate(int index);
    // Opens the merge screen of a template (the application fills it; tests replace it).
    static std::function<void(const VideoTemplate&)>& openTemplate();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showTemplates(const std::vector<VideoTemplate>& templates);
    void showError(const OVError& error);
    const std::vector<VideoTemplate>& templates() const;

    std::shared_ptr<VideoTemplatesListViewModel> viewModel_ = VideoTemplatesListViewModel::make();
};

} // namespace ov
