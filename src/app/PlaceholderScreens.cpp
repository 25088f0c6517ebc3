/*
 * Builds two simple text screens and registers factories for them under the main window's sign-in
 * and home names. Both constructors set an object name and leave the colours, labels and layout to
 * the shared `fill`.
 */
#include "app/PlaceholderScreens.h"

#include "app/NSMainWindow.h"
#include "backend/UserManager.h"
#include "platform/ui/ViewRegistry.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ov {

namespace {

// A white screen with the product's name and a line of text under it.
void fill(QWidget* screen, const QString& text) {
    // The labels are children of the screen and inherit its palette, so the WindowText colour set
    // here reaches both.
    screen->setAutoFillBackground(true);
    QPalette palette = screen->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, QColor(0x33, 0x33, 0x33));
    screen->setPalette(palette);

    // Constructing the layout with the screen installs it there. A widget holds one layout, so
    // `fill` is meant to run once per screen.
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(32, 32, 32, 32);
    // This stretch and the matching one at the end share the spare height, keeping the two labels
    // vertically centred.
    layout->addStretch();
    auto* title = new QLabel(QStringLiteral("Orbel Video"), screen);
    QFont titleFont = title->font();
    titleFont.setPixelSize(24);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* line = new QLabel(text, screen);
    QFont lineFont = line->font();
    lineFont.setPixelSize(14);
    line->setFont(lineFont);
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    layout->addWidget(line);
    layout->addStretch();
}

} // namespace

SignedOutPlaceholder::SignedOutPlaceholder(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SignedOutPlaceholder"));
    fill(this, QStringLiteral("Signing in is not available in this build yet."));
}

SignedInPlaceholder::SignedInPlaceholder(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SignedInPlaceholder"));
    const auto& user = UserManager::shared().currentUser();
    // Falls back to "a user" when there is no current user or no email. The text is fixed at
    // construction and does not follow a later change of user.
    const QString who = user && user->email ? QString::fromStdString(*user->email) : QStringLiteral("a user");
    fill(this, QStringLiteral("Signed in as %1.\nRecording from here is not available in this build yet.").arg(who));
}

void registerPlaceholderScreens() {
    auto& registry = platform::ViewRegistry::shared();
    // Each factory call makes a new widget without a parent. Since a later registration under the
    // same name wins, calling this after the real screens are registered would replace them.
    registry.registerFactory(NSMainWindow::signinViewControllerType, [] { return new SignedOutPlaceholder; });
    registry.registerFactory(NSMainWindow::homeViewControllerType, [] { return new SignedInPlaceholder; });
}

} // namespace ov
