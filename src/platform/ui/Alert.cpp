#include "platform/ui/Alert.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <vector>

namespace ov::platform {

std::function<void(QMessageBox&)> Alert::onShownForTesting;

int Alert::runModal(QWidget* parent) {
    QMessageBox box(parent);
    box.setText(messageText);
    box.setInformativeText(informativeText);
    box.setIcon(style == Style::critical        ? QMessageBox::Critical
                : style == Style::informational ? QMessageBox::Information
                                                : QMessageBox::Warning);
    QStringList titles = buttons_.isEmpty() ? QStringList{QStringLiteral("OK")} : buttons_;
    std::vector<QPushButton*> pushButtons;
    for (int i = 0; i < titles.size(); ++i) {
        auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        pushButtons.push_back(box.addButton(titles[i], role));
    }
    box.setDefaultButton(pushButtons.front());
    box.setEscapeButton(pushButtons.back());
    if (onShownForTesting) {
        QTimer::singleShot(0, &box, [&box] { onShownForTesting(box); });
    }
    box.exec();
    for (std::size_t i = 0; i < pushButtons.size(); ++i) {
        if (box.clickedButton() == pushButtons[i]) {
            return firstButtonReturn + static_cast<int>(i);
        }
    }
    return firstButtonReturn + static_cast<int>(pushButtons.size()) - 1;
}

} // namespace ov::platform
