#pragma once

namespace ov {

class WindowSelectionView;

// A screen that holds the window and display chooser among its own content (the home screen),
// so that the chooser opens there rather than in a window of its own. The recording's overlays
// configure the host's chooser and give it its handlers; the host only shows and hides it. At
// most one host is registered at a time; the main thread only.
class WindowSelectionHost {
public:
    virtual ~WindowSelectionHost() = default;

    // The host's chooser, made (hidden) on the first call; it lives as long as the host.
    virtual WindowSelectionView& windowSelectionView() = 0;
    // Shows the chooser in place of the host's other content and brings the host's window
    // forward with the keyboard.
    virtual void presentWindowSelection() = 0;
    // The chooser leaves (a choice or its back button): the host shows its other content again.
    // Nothing when the chooser is not shown.
    virtual void dismissWindowSelection() = 0;

    // The registered host, or none.
    static WindowSelectionHost* current();
    static void setCurrent(WindowSelectionHost* host);
};

} // namespace ov
