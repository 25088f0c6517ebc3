#pragma once

#include "foundation/controls/ActivityIndicator.h"
#include "foundation/controls/NSLabel.h"
#include "foundation/controls/OVButton.h"
#include "platform/ui/View.h"
#include "templates/VirtualBackgroundSession.h"

namespace ov {

// What lies over a card's player while a virtual background is applied: black with the busy
// indicator and "Applying background to the video please wait… N%"; after a `failed` status the
// error and Close; after a failed status request the error, Retry and Close. Hidden otherwise.
// It reflects a `VirtualBackgroundSession`, which must outlive it. Make it with makeView.
class VirtualBackgroundOverlay : public platform::View {
    Q_OBJECT
public:
    explicit VirtualBackgroundOverlay(VirtualBackgroundSession& session, QWidget* parent = nullptr);
    void setupView() override;

    // Shows the session's state (the session's `onChange` is the owner's to forward here).
    void refresh();

    NSLabel* loadingLabel() const { return loadingLabel_; }
    ActivityIndicator* progressBar() const { return progressBar_; }
    OVButton* retryButton() const { return retryButton_; }
    OVButton* closeButton() const { return closeButton_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutContent();

    VirtualBackgroundSession& session_;
    NSLabel* loadingLabel_ = nullptr;
    ActivityIndicator* progressBar_ = nullptr;
    OVButton* retryButton_ = nullptr;
    OVButton* closeButton_ = nullptr;
};

} // namespace ov
