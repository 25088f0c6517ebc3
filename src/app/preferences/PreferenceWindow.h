#pragma once

#include "app/BaseWindow.h"
#include "app/preferences/KeyboardShortcuts.h"
#include "app/preferences/PreferencesModel.h"
#include "foundation/WindowSizes.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QScrollArea;

namespace ov {

class Button;
class NSLabel;
class SwitchView;
class TabView;

// The library's recorder control: a rounded field that shows a name's key combination, or
// "Record Shortcut"; a click starts recording and the next combination pressed becomes the
// name's; the small cross clears it. At least 130 points wide, 27 high.
class ShortcutRecorder final : public platform::View {
    Q_OBJECT
public:
    static constexpr int minimumRecorderWidth = 130;
    static constexpr int recorderHeight = 27;

    explicit ShortcutRecorder(const std::string& name, QWidget* parent = nullptr,
                              ShortcutLibrary library = ShortcutLibrary::shared());
    ~ShortcutRecorder() override;

    ShortcutRecorderModel& model() { return model_; }
    void setShortcutName(const std::string& name);
    // Called after a combination was recorded or cleared, and with the refusal's message.
    std::function<void()> changed;
    std::function<void(const std::string& message)> refused;
    QRect clearButtonRect() const;
    QSize sizeHint() const override { return {minimumRecorderWidth, recorderHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setRecording(bool recording);

    ShortcutRecorderModel model_;
    ShortcutLibrary library_;
};

// A row of the shortcuts list: the shortcut's text and its recorder, 10 points inside the
// trailing edge and vertically centred.
class KeyboardShortcutsCellView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 40;

    explicit KeyboardShortcutsCellView(QWidget* parent = nullptr, ShortcutLibrary library = ShortcutLibrary::shared());
    QLabel* textField() const { return textField_; }
    // Made on first use for "Eraser"; each row then points it at its own name.
    ShortcutRecorder* shortcutsRecorder();
    void configure(const std::string& name);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void awakeFromNib();

    ShortcutLibrary library_;
    QLabel* textField_ = nullptr;
    ShortcutRecorder* shortcutsRecorder_ = nullptr;
};

// The "Shortcuts" tab: one row per listed hot key, in order; a refused combination's message
// shows under the list.
class KeyboardShortcutsListView final : public QWidget {
    Q_OBJECT
public:
    explicit KeyboardShortcutsListView(QWidget* parent = nullptr, ShortcutLibrary library = ShortcutLibrary::shared());

    const std::vector<std::string>& shortcuts() const { return shortcuts_; }
    const std::vector<KeyboardShortcutsCellView*>& rows() const { return rows_; }
    QLabel* messageLabel() const { return messageLabel_; }
    // Above the rows where global hot keys cannot work (see globalHotKeysNote); null elsewhere.
    QLabel* noteLabel() const { return noteLabel_; }
    // Rebuilds the rows' contents from the names (when the pane enters a window).
    void reloadData();

protected:
    bool event(QEvent* event) override;

private:
    ShortcutLibrary library_;
    std::vector<std::string> shortcuts_;
    QScrollArea* scrollView_ = nullptr;
    std::vector<KeyboardShortcutsCellView*> rows_;
    QLabel* messageLabel_ = nullptr;
    QLabel* noteLabel_ = nullptr;
};

// A switch row of the settings pane: its text and the switch.
class SettingsPreferenceCellView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 44;

    explicit SettingsPreferenceCellView(QWidget* parent = nullptr);
    QLabel* textField() const { return textField_; }
    SwitchView* switchView() const { return switchView_; }
    std::function<void(bool)> preferenceChanged;

    // The text, and the switch moved to `state` without animation.
    void configure(const std::string& name, bool state);
    // Drops the row's action before the cell shows another row.
    void prepareForReuse();
    Q_INVOKABLE void valueChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* textField_ = nullptr;
    SwitchView* switchView_ = nullptr;
};

// The circular, shadowed frame of the avatar: a person's outline until the picture comes.
class ImageViewContainerView final : public platform::View {
    Q_OBJECT
public:
    explicit ImageViewContainerView(QWidget* parent = nullptr);
    // The picture, clipped to the circle.
    platform::ImageView* profileAvatarImageView() const { return profileAvatarImageView_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    platform::ImageView* profileAvatarImageView_ = nullptr;
};

// The "Settings" tab: the account (avatar, e-mail, sign-out) and the three switches.
class SettingsPreferenceView final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPreferenceView(QWidget* parent = nullptr, PreferencesHooks hooks = PreferencesHooks::shared());

    SettingsPreferenceModel& model() { return model_; }
    ImageViewContainerView* imageViewContainerView() const { return imageViewContainerView_; }
    QLabel* emailLabel() const { return emailLabel_; }
    Button* logoutButton() const { return logoutButton_; }
    const std::vector<SettingsPreferenceCellView*>& cells() const { return cells_; }
    Q_INVOKABLE void logoutButtonClicked();
    // Rebuilds the rows (when the pane enters a window).
    void reloadData();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PreferencesHooks hooks_;
    SettingsPreferenceModel model_;
    ImageViewContainerView* imageViewContainerView_ = nullptr;
    QLabel* emailLabel_ = nullptr;
    Button* logoutButton_ = nullptr;
    QWidget* tableView_ = nullptr;
    std::vector<SettingsPreferenceCellView*> cells_;
};

// The window's content: the tab strip ("Shortcuts", "Settings") over the tabs' container. The
// settings pane is made the first time its tab is chosen.
class PreferencesView final : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesView(QWidget* parent = nullptr, PreferencesHooks hooks = PreferencesHooks::shared(),
                             ShortcutLibrary library = ShortcutLibrary::shared());

    TabView* tabView() const { return tabView_; }
    QWidget* containerView() const { return containerView_; }
    KeyboardShortcutsListView* shortcutsView() const { return shortcutsView_; }
    // Null until "Settings" is first chosen.
    SettingsPreferenceView* existingSettingsView() const { return preferenceSettingsView_; }
    SettingsPreferenceView* preferenceSettingsView();
    void selectTab(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PreferencesHooks hooks_;
    TabView* tabView_ = nullptr;
    QWidget* containerView_ = nullptr;
    KeyboardShortcutsListView* shortcutsView_ = nullptr;
    SettingsPreferenceView* preferenceSettingsView_ = nullptr;
};

// The Preferences window: 380 x 532, titled "Preferences", a close button only, white, level
// 104, centred on the screen. Closing it orders it out and empties the window manager's slot.
class PreferenceWindow final : public BaseWindow {
    Q_OBJECT
public:
    static constexpr int contentWidth = preferencesWindowSize.width;
    static constexpr int contentHeight = preferencesWindowSize.height;
    static constexpr int windowLevel = 104;

    explicit PreferenceWindow(PreferencesHooks hooks = PreferencesHooks::shared(),
                              ShortcutLibrary library = ShortcutLibrary::shared());
    PreferencesView* preferencesView() const { return preferencesView_; }

protected:
    // The window manager lets go of it at once, so the next opening builds a new window.
    void closeEvent(QCloseEvent* event) override;

private:
    PreferencesView* preferencesView_ = nullptr;
};

} // namespace ov
