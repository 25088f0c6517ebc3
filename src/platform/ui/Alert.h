#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QMessageBox;
class QWidget;

namespace ov::platform {

// A modal alert. Buttons are answered with the response codes callers compare against:
// the first button added gives 1000, the second 1001, and so on.
class Alert final {
public:
    static constexpr int firstButtonReturn = 1000;
    static constexpr int secondButtonReturn = 1001;
    static constexpr int thirdButtonReturn = 1002;

    enum class Style { warning, informational, critical };

    QString messageText;
    QString informativeText;
    Style style = Style::warning;

    void addButton(const QString& title) { buttons_.push_back(title); }
    // The button Escape and closing answer (by index); the last one when not set.
    std::optional<int> escapeButtonIndex;
    // The window level the alert is shown at (see WindowStacking.h). Whatever it is, the alert
    // stands above every shown window of the application that has a level: it holds the input
    // of all of them while it waits, so none may hide it.
    int level = 0;
    const QStringList& buttons() const { return buttons_; }

    // Runs the alert modally on the main thread and returns the chosen button's code
    // (Escape or closing gives the escape button's code). With no buttons, an "OK" button.
    int runModal(QWidget* parent = nullptr);

    // A critical alert with these texts and buttons, run modally over `parent`'s window.
    static int runCritical(QWidget* parent, const QString& message, const QString& informative,
                           const QStringList& buttons);

    // For tests: called with the box once it is shown, before the modal loop waits.
    static std::function<void(QMessageBox&)> onShownForTesting;

private:
    QStringList buttons_;
};

} // namespace ov::platform
