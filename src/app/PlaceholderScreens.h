#pragma once

#include <QWidget>

namespace ov {

// Stand-ins for the main window's sign-in and home screens, for the shell's own tests (the
// screens live in higher layers): `registerPlaceholderScreens` registers them as
// "SigninViewController" and "HomeViewController" in the view registry. A screen registered
// later under the same name takes their place.
class SignedOutPlaceholder final : public QWidget {
    Q_OBJECT
public:
    explicit SignedOutPlaceholder(QWidget* parent = nullptr);
};

class SignedInPlaceholder final : public QWidget {
    Q_OBJECT
public:
    explicit SignedInPlaceholder(QWidget* parent = nullptr);
};

void registerPlaceholderScreens();

} // namespace ov
