#include "platform/ui/Alert.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace ov::platform {

std::function<void(QMessageBox&)> Alert::onShownForTesting;

int Alert::runCritical(QWidget* parent, const QString& message, const QString& informative,
                       const QStringList& buttons) {
    Alert alert;
    alert.messageText = message;
    alert.informativeText = informative;
    alert.style = Style::critical;
    for (const auto& title : buttons) alert.addButton(title);
    return alert.runModal(parent ? parent->window() : nullptr);
}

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
    const std::size_t escapeIndex = escapeButtonIndex && *escapeButtonIndex >= 0 &&
                                            static_cast<std::size_t>(*escapeButtonIndex) < pushButtons.size()
                                        ? static_cast<std::size_t>(*escapeButtonIndex)
                                        : pushButtons.size() - 1;
    box.setEscapeButton(pushButtons[escapeIndex]);
    if (onShownForTesting) {
        QTimer::singleShot(0, &box, [&box] { onShownForTesting(box); });
    }
    box.exec();
    for (std::size_t i = 0; i < pushButtons.size(); ++i) {
        if (box.clickedButton() == pushButtons[i]) {
            return firstButtonReturn + static_cast<int>(i);
        }
    }
    return firstButtonReturn + static_cast<int>(escapeIndex);
}

} // namespace ov::platform
