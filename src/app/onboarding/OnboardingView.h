#pragma once

#include "app/onboarding/OnboardingModel.h"

#include <QScrollArea>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QVariantAnimation;

namespace ov {

class Button;
class PageIndicator;

// A scroll view that the wheel does not move: the pages turn only under the program's control.
class DisableScrollView final : public QScrollArea {
public:
    explicit DisableScrollView(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// One page: an image, an optional heading, a title and a description, laid out by the page's
// type (`standard`: image above the texts; `type1`: heading, image centred at its own size on a
// red backing; `type2`: the end page's logo with the texts below it).
class OnboardingItemView final : public QWidget {
public:
    OnboardingItemView(const OnboardingPage& page, QWidget* parent = nullptr);

    QLabel* headingLabel() const { return headingLabel_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* descriptionLabel() const { return descriptionLabel_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutStandard();
    void layoutType1();
    void layoutType2();
    int textHeight(QLabel* label) const;

    OnboardingPage page_;
    QImage image_;
    QRect imageRect_;
    QRect backingRect_; // type1: the red backing behind the image
    QLabel* headingLabel_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* descriptionLabel_ = nullptr;
};

// The walkthrough's content: the pages side by side in a scroll view, the (hidden) page
// indicator and the page button, reflecting an `OnboardingModel`. Returning to the application
// (it becomes active) re-checks the current page's permission.
class OnboardingView final : public QWidget {
public:
    explicit OnboardingView(OnboardingModel::IsGranted isGranted, QWidget* parent = nullptr);
    ~OnboardingView() override;

    OnboardingModel& model() { return model_; }
    Button* nextButton() const { return nextButton_; }
    PageIndicator* pageIndicator() const { return pageIndicator_; }
    DisableScrollView* scrollView() const { return scrollView_; }
    const std::vector<OnboardingItemView*>& itemViews() const { return items_; }
    // Where the pages stand once the running scroll ends.
    int scrollTarget() const { return scrollTarget_; }

    void showFirstMissingPage(const std::vector<PrivacyPermission>& permissions);
    void nextButtonClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showCurrentPage();
    void layoutPages();

    OnboardingModel model_;
    DisableScrollView* scrollView_ = nullptr;
    QWidget* documentView_ = nullptr;
    PageIndicator* pageIndicator_ = nullptr;
    Button* nextButton_ = nullptr;
    std::vector<OnboardingItemView*> items_;
    QVariantAnimation* scroll_ = nullptr;
    int scrollTarget_ = 0;
};

// The walkthrough's window: 520 × 532, white, titled, closable and minimisable, never resized.
class OnboardingWindow final : public QWidget {
public:
    explicit OnboardingWindow(OnboardingModel::IsGranted isGranted, QWidget* parent = nullptr);
    OnboardingView* onboardingView() const { return onboardingView_; }

private:
    OnboardingView* onboardingView_ = nullptr;
};

} // namespace ov
