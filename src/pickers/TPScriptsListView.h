#pragma once

#include "foundation/controls/ActivityIndicator.h"
#include "foundation/controls/BaseView.h"
#include "foundation/controls/NSLabel.h"
#include "foundation/controls/NoDataView.h"
#include "pickers/TPScriptsListViewModel.h"
#include "platform/ui/PushButton.h"
#include "recording_ui/TeleprompterPanel.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>
#include <vector>

namespace ov {

// One row of the script list: the title over the start of the text, with Edit and delete buttons
// that show while the pointer is over the row. A click elsewhere on the row chooses it.
class MyTableCellView : public BaseView {
    Q_OBJECT
public:
    MyTableCellView(const TPScript& script, int row, QWidget* parent = nullptr);

    NSLabel* titleTextField = nullptr;
    NSLabel* expTextField = nullptr;
    platform::PushButton* editButton = nullptr;
    platform::PushButton* deleteButton = nullptr;
    std::function<void(int row)> onChoose;

    // Hover look: buttons shown, a grey background and the pointing hand.
    void setHovered(bool hovered);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int row_;
};

// The teleprompter's script list and editor, shown inside the camera window's teleprompter: the
// list page ("All Script", Cancel, add) with the user's scripts, and the form page (Back, Save,
// title, text) that adds or edits one. A chosen script's text goes to the delegate; so does an
// empty text when Cancel closes the list.
class TPScriptsListView : public TpScriptList {
    Q_OBJECT
public:
    static constexpr QSize panelSize{500, 340};
    static constexpr int rowHeight = 60;
    static constexpr std::chrono::milliseconds errorAlertDelay{500};

    explicit TPScriptsListView(QWidget* parent = nullptr);

    TPScriptsListViewModel& viewModel() { return viewModel_; }

    // Actions.
    void closeButtonClicked();
    void addScriptButtonClicked();
    void editScriptButtonClicked(int row);
    void deleteScriptButtonClicked(int row);
    void saveButtonClicked();
    void backButtonClicked();
    void chooseRow(int row);

    // Parts.
    QWidget* allScript() const { return allScript_; }
    QWidget* addScriptView() const { return addScriptView_; }
    platform::PushButton* closeButton() const { return closeButton_; }
    platform::PushButton* addScript() const { return addScript_; }
    platform::PushButton* saveButton() const { return saveButton_; }
    platform::PushButton* backButton() const { return backButton_; }
    QLineEdit* titleText() const { return titleText_; }
    QPlainTextEdit* scriptText() const { return scriptText_; }
    ActivityIndicator* activityIndicator() const { return activityIndicator_; }
    NoDataView* noDataView();
    const std::vector<MyTableCellView*>& rows() const { return rows_; }

    // The alerts, run modally; tests answer them (response codes 1000, 1001).
    std::function<int(const QString& message, const QString& informative, const QStringList& buttons)> runAlert;
    // An error of a request, shown 0.5 s later unless it is of a kind the user need not see
    // (no data, timed out, cancelled).
    void showScriptErrorAlert(const OVError& error);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setupViews();
    void buildForm();
    void reloadData();
    void showScripts();
    void showError(const OVError& error);
    void showList();
    void didSaveScript(const Response<bool>& response, bool creating);
    void didDeleteScript(const Response<bool>& response);
    void refetch();

    TPScriptsListViewModel viewModel_;
    QWidget* allScript_ = nullptr;
    QWidget* addScriptView_ = nullptr;
    NSLabel* titleLabel_ = nullptr;
    platform::PushButton* closeButton_ = nullptr;
    platform::PushButton* addScript_ = nullptr;
    QScrollArea* tableContainer_ = nullptr;
    QWidget* tableView_ = nullptr;
    QVBoxLayout* tableLayout_ = nullptr;
    std::vector<MyTableCellView*> rows_;
    ActivityIndicator* activityIndicator_ = nullptr;
    NoDataView* noDataView_ = nullptr;
    platform::PushButton* backButton_ = nullptr;
    platform::PushButton* saveButton_ = nullptr;
    QLineEdit* titleText_ = nullptr;
    QPlainTextEdit* scriptText_ = nullptr;
};

} // namespace ov
