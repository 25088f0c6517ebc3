#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QVariantAnimation;

namespace ov {

// The home screen's two tabs, "Create" and "Recent Videos": rounded top corners, the selected
// one white with a soft shadow and the accent text colour. A click on the other tab selects it,
// reports the analytics event and, once the 0.2 s change has run, tells the owner the index
// through `selectionChanged`. A click on the selected tab does nothing.
class NSSelectionView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int animationDurationMs = 200;
    static constexpr int tabHeight = 34;
    static constexpr int leadingInset = 10;

    explicit NSSelectionView(QWidget* parent = nullptr);

    const QStringList& buttonTitles() const { return buttonTitles_; }
    const std::vector<int>& widthForButtons() const { return widthForButtons_; }
    int selectedIndex() const { return selectedIndex_; }
    QColor selectedTextColor{244, 122, 88};
    QColor unSelectedTextColor;
    std::function<void(int index)> selectionChanged;

    // The tab's frame in this view.
    QRect tabFrame(int index) const;
    // What a click on the tab does (also the mouse's action).
    void stackedButtonClicked(int index);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QStringList buttonTitles_{QStringLiteral("Create"), QStringLiteral("Recent Videos")};
    std::vector<int> widthForButtons_{77, 118};
    int selectedIndex_ = 0;
    int previousIndex_ = 0;
    qreal progress_ = 1; // of the change from the previous tab to the selected one
    QVariantAnimation* animation_ = nullptr;
};

} // namespace ov
