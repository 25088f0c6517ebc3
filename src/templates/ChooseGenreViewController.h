#pragma once

#include "foundation/controls/NSLabel.h"
#include "foundation/controls/OVButton.h"
#include "foundation/controls/ScrollView.h"
#include "platform/ui/View.h"
#include "templates/MusicTableView.h"
#include "templates/SelectAudioViewModel.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace ov {

// The genre picker of the background music: Cancel, "Choose Genre" and the fourteen genres.
// Choosing a genre opens a track picker (made by the pickers layer) over it for that genre,
// sharing this picker's model; Back there shows the genres again, a choice there closes both.
// Make it with makeView (or `openGenrePicker`, which also places it).
class ChooseGenreViewController : public platform::View {
    Q_OBJECT
public:
    static constexpr int itemHeight = 60;
    static constexpr QSize defaultSize{650, 300};
    static constexpr int headerHeight = 40;

    ChooseGenreViewController(std::int64_t templateID, VideoTemplatesRequestManager& dataManager,
                              const std::optional<Audio>& current, SelectAudioViewModel::SelectionHandler handler,
                              QWidget* parent = nullptr);
    void setupView() override;

    const std::shared_ptr<SelectAudioViewModel>& viewModel() const { return viewModel_; }

    // Cancel: closes the picker; the handler hears nothing.
    Q_INVOKABLE void dismissVC();
    // Shows the genre list again (the track picker's Back).
    void showGenreList();
    // A click in the list: one row opens the track picker of its genre; anything else nothing.
    void tableViewSelectionDidChange(const std::vector<int>& rows);

    MusicTableView* tableView() const { return tableView_; }
    ScrollView* scrollView() const { return scrollView_; }
    NSLabel* titleLabel() const { return titleLabel_; }
    OVButton* cancelButton() const { return cancelButton_; }
    // The track picker opened last (null once it is gone).
    QWidget* trackPicker() const { return trackPicker_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeRow(int row);
    // Hides the picker and deletes it once control returns to the event loop.
    void removeView();

    std::shared_ptr<SelectAudioViewModel> viewModel_;
    MusicTableView* tableView_ = nullptr;
    ScrollView* scrollView_ = nullptr;
    NSLabel* titleLabel_ = nullptr;
    OVButton* cancelButton_ = nullptr;
    QPointer<QWidget> trackPicker_;
};

} // namespace ov
