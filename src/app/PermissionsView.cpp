/*
 * Shows a centred column of permission labels with a button beneath it, placed by hand from a
 * computed stack height. `updatePermissionRows` stores the list, rebuilds the labels, works out
 * `stackHeight_` and then runs the same placement code as a real resize. The button later passes
 * that stored list to the onboarding window, so it reflects the last update and not a new check.
 */
#include "app/PermissionsView.h"

#include "Tessakit/Palette.h"
#include "app/PermissionManager.h"
#include "app/WindowManager.h"
#include "foundation/controls/Button.h"
#include "platform/ui/ColorAssets.h"
#include "platform/ui/View.h"

#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace ov {

namespace {
constexpr int buttonWidth = 180;
constexpr int buttonHeight = 32;
} // namespace

PermissionsView::PermissionsView(QWidget* parent) : QWidget(parent) {
    // Without this Qt would not paint the palette's Window colour behind a plain child widget.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    stackView_ = new QWidget(this);
    stack_ = new QVBoxLayout(stackView_);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(static_cast<int>(spacing));
    stack_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    enablePermissionsButton_ = platform::makeView<Button>(this);
    QFont font = enablePermissionsButton_->font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    enablePermissionsButton_->setTitleFont(font);
    enablePermissionsButton_->setText("Enable Permissions");
    enablePermissionsButton_->setBackgroundColor(NSColor::accentOrange());
    enablePermissionsButton_->setTextColor(Qt::white);
    // Half of the 32 pixel height, 16, rounds the button's ends fully.
    enablePermissionsButton_->setCornerRadius(buttonHeight / 2.0);
    enablePermissionsButton_->setPreferredCursor(QCursor(Qt::PointingHandCursor));
    connect(enablePermissionsButton_, &BaseNSControl::clicked, this, &PermissionsView::enablePermissionsButtonClicked);
}

void PermissionsView::updatePermissionRows(const std::vector<PrivacyPermission>& permissions) {
    permissions_ = permissions;
    // `takeAt` hands the item over to the caller and leaves its widget alive, so both are deleted,
    // the widget first because it is reached through the item. Labels obtained earlier from
    // `rows()` are dangling after this.
    while (QLayoutItem* item = stack_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QColor text = platform::namedColorAsset("primary_text_color").value_or(QColor(88, 88, 88));
    for (const auto permission : permissions) {
        auto* row = new QLabel(QString::fromStdString(PermissionManager::displayText(permission)), stackView_);
        QFont font = row->font();
        font.setPixelSize(14);
        font.setWeight(QFont::Medium);
        row->setFont(font);
        QPalette palette = row->palette();
        palette.setColor(QPalette::WindowText, text);
        row->setPalette(palette);
        row->setAlignment(Qt::AlignCenter);
        // The fixed height keeps each row equal to the `itemHeight` used in the stack height sum
        // below.
        row->setFixedHeight(static_cast<int>(itemHeight));
        // The advice is read once here; the tool tip keeps it until the rows are rebuilt.
        row->setToolTip(QString::fromStdString(PermissionManager::check(permission).advice));
        stack_->addWidget(row, 0, Qt::AlignHCenter);
    }
    const auto count = static_cast<int>(permissions.size());
    // Three rows give 3 × 20 + 2 × 10 = 80. Zero is handled apart because the formula would give
    // -10.
    stackHeight_ = count == 0 ? 0 : static_cast<int>(count * itemHeight + (count - 1) * spacing);
    // New rows do not change the panel's own size, so Qt would send no resize event. The handler
    // ignores its argument, which makes null acceptable.
    resizeEvent(nullptr);
}

std::vector<QLabel*> PermissionsView::rows() const {
    std::vector<QLabel*> labels;
    for (int i = 0; i < stack_->count(); ++i) {
        if (auto* label = qobject_cast<QLabel*>(stack_->itemAt(i)->widget())) labels.push_back(label);
    }
    return labels;
}

void PermissionsView::resizeEvent(QResizeEvent*) {
    const int total = stackHeight_ + 20 + buttonHeight;
    // With a height of 200 and a stack of 80, the total is 132, the top is 34 and the button
    // starts at 134. A panel shorter than the total starts at 0 and runs over at the bottom only.
    const int top = std::max(0, (height() - total) / 2);
    stackView_->setGeometry(0, top, width(), stackHeight_);
    enablePermissionsButton_->setGeometry((width() - buttonWidth) / 2, top + stackHeight_ + 20, buttonWidth,
                                          buttonHeight);
}

void PermissionsView::enablePermissionsButtonClicked() {
    auto& windows = WindowManager::shared();
    windows.hideMainWindow();
    windows.showOnboardingWindow(permissions_);
}

// QWidget ignores mouse presses by default, which would pass them on to the parent; accepting the
// event ends it here.
void PermissionsView::mousePressEvent(QMouseEvent* event) { event->accept(); }

void PermissionsView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

} // namespace ov
