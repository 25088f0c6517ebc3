#pragma once

#include <QObject>

#include <cstdint>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace ov::platform {

class XConnection;

// Follows what the windows floating over the desktop depend on, on a connection of its own to
// the X display: whether a compositing manager runs (the owner of the EWMH selection
// _NET_WM_CM_S<screen>, watched through XFixes as it comes and goes) and the window manager's
// stacking of its windows (_NET_CLIENT_LIST_STACKING on the root window). The signals come on
// the main thread. Without an X display it watches nothing and a compositor counts as running
// (nothing is drawn on a screen that could show black).
class DesktopWatcher final : public QObject {
    Q_OBJECT
public:
    // The one watcher of the process, made on first use (on the main thread).
    static DesktopWatcher& shared();

    bool isActive() const { return connection_ != nullptr; }
    bool hasCompositor() const { return hasCompositor_; }
    // The managed windows bottom to top, as the window manager lists them (empty without one).
    std::vector<std::uint32_t> stackingOrder() const;

    // Tests without an X display: behave as if a compositor had come or gone.
    void simulateCompositor(bool running);

    ~DesktopWatcher() override;

signals:
    void compositorChanged(bool running);
    void stackingChanged();

private:
    DesktopWatcher();
    void readEvents();
    bool queryCompositor() const;

    std::unique_ptr<XConnection> connection_;
    QSocketNotifier* notifier_ = nullptr;
    std::uint32_t selection_ = 0;
    std::uint32_t stackingAtom_ = 0;
    std::uint8_t xfixesFirstEvent_ = 0;
    bool hasCompositor_ = true;
};

} // namespace ov::platform
