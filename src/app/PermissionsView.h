#pragma once

#include "app/PrivacyPermission.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace ov {

class Button;

// The small panel the home screen shows while permissions are missing: one row per missing
// permission (its display text; what the user can do as the row's tool tip) and a button that
// opens the walkthrough on the first of them. Clicks on the panel stay on it.
class PermissionsView final : public QWidget {
public:
    static constexpr double itemHeight = 20.0;
    static constexpr double spacing = 10.0;

    explicit PermissionsView(QWidget* parent = nullptr);

    // One row per permission, replacing the rows there were.
    void updatePermissionRows(const std::vector<PrivacyPermission>& permissions);
    const std::vector<PrivacyPermission>& permissions() const { return permissions_; }
    std::vector<QLabel*> rows() const;
    // count × 20 + (count − 1) × 10 points.
    int stackHeight() const { return stackHeight_; }
    Button* enablePermissionsButton() const { return enablePermissionsButton_; }

    // Hides the main window, then opens the walkthrough for the stored permissions.
    void enablePermissionsButtonClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* stackView_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    Button* enablePermissionsButton_ = nullptr;
    std::vector<PrivacyPermission> permissions_;
    int stackHeight_ = 0;
};

} // namespace ov
