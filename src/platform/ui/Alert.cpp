/*
 * Builds a message box from the alert's fields, runs it modally and turns the pressed button into
 * a code counted from 1000. Before that it picks a window level above the application's visible
 * windows, which also decides whether the box may have a parent. Each call makes a new box, so the
 * same alert can be run again.
 */
#include "platform/ui/Alert.h"

#include "platform/ui/WindowStacking.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace ov::platform {

namespace {

// The highest level among the application's shown windows (0 when none has one).
int topShownLevel() {
    // Starting at 0 means that windows with a negative level have no influence.
    int top = 0;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) top = std::max(top, windowLevel(window));
    }
    return top;
}

} // namespace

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
    const int top = topShownLevel();
    // With the top window at level 3, an alert of level 0 is shown at 4 and one of level 5 stays
    // at 5. When no window has a level and the alert has none, the result is 0 and the box keeps
    // its parent.
    const int shownAt = std::max(level, top > 0 ? top + 1 : 0);
    // A window manager keeps a dialog with the stacking of the window it belongs to (openbox
    // does), however high its level: an alert that must stand above floating windows belongs to
    // none.
    QMessageBox box(shownAt > 0 ? nullptr : parent);
    box.setText(messageText);
    box.setInformativeText(informativeText);
    box.setIcon(style == Style::critical        ? QMessageBox::Critical
                : style == Style::informational ? QMessageBox::Information
                                                : QMessageBox::Warning);
    QStringList titles = buttons_.isEmpty() ? QStringList{QStringLiteral("OK")} : buttons_;
    // Kept in the order of the titles, because the box may lay its buttons out in another order
    // and the return code depends on this one.
    std::vector<QPushButton*> pushButtons;
    for (int i = 0; i < titles.size(); ++i) {
        auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        pushButtons.push_back(box.addButton(titles[i], role));
    }
    box.setDefaultButton(pushButtons.front());
    // The sign is tested before the cast, as a negative index would turn into a huge one. With
    // three buttons, an index of 0 is used as it is, while 5, -1 or no index gives the last
    // button, 2.
    const std::size_t escapeIndex = escapeButtonIndex && *escapeButtonIndex >= 0 &&
                                            static_cast<std::size_t>(*escapeButtonIndex) < pushButtons.size()
                                        ? static_cast<std::size_t>(*escapeButtonIndex)
                                        : pushButtons.size() - 1;
    box.setEscapeButton(pushButtons[escapeIndex]);
    if (shownAt > 0) setWindowLevel(&box, shownAt);
    if (onShownForTesting) {
        // The timer fires once exec() runs its event loop, when the box is already up. Tying it to
        // the box drops the call if the box is destroyed first.
        QTimer::singleShot(0, &box, [&box] { onShownForTesting(box); });
    }
    box.exec();
    for (std::size_t i = 0; i < pushButtons.size(); ++i) {
        if (box.clickedButton() == pushButtons[i]) {
            return firstButtonReturn + static_cast<int>(i);
        }
    }
    // Reached when the clicked button is none of those added; with two buttons and no escape index
    // this gives 1001.
    return firstButtonReturn + static_cast<int>(escapeIndex);
}

} // namespace ov::platform
