#pragma once

#include "platform/ui/View.h"

#include <QRect>

#include <functional>
#include <string>
#include <vector>

class QLabel;

namespace ov {

class ImageButton;
namespace platform {
class ImageView;
}

// Where a clip is imported from, in the order the menu lists them.
enum class ImportOption { phone, orbelLibrary };

// "Import from Device", "Import from Orbel Library".
std::string description(ImportOption option);
// The row's image: "import_from_phone", "import_from_orbel".
std::string imageName(ImportOption option);
const std::vector<ImportOption>& allImportOptions();

// One row of the import menu: the option's image and title. The pointer turns into a hand over
// it, and its window comes to the front when the pointer enters.
class ImportVideoCell final : public platform::View {
    Q_OBJECT
public:
    explicit ImportVideoCell(QWidget* parent = nullptr);

    void configure(ImportOption option);
    ImportOption option() const { return option_; }
    platform::ImageView* imageView1() const { return imageView1_; }
    QLabel* textField1() const { return textField1_; }

    std::function<void()> selected;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ImportOption option_ = ImportOption::phone;
    platform::ImageView* imageView1_ = nullptr;
    QLabel* textField1_ = nullptr;
};

// The small menu from which the user picks where to import a clip from. Its owner shows it over
// one of its own views (`present`), and learns of the choice through `importOptionHandler`; the
// menu knows nothing of importing. A choice or the close button hides it again. Make it with
// makeView.
class ImportVideoMenuViewController final : public platform::View {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 20;
    static constexpr qreal shadowBlurRadius = 5;

    explicit ImportVideoMenuViewController(QWidget* parent = nullptr);
    void setupView() override;

    std::vector<ImportOption> importOptions = allImportOptions();
    int itemHeight = 60;
    // The owner's answer to a choice; set each time the owner shows the menu.
    std::function<void(ImportOption)> importOptionHandler;

    // Shows the menu inside `owner` at `frame` (the owner's coordinates), on top.
    void present(QWidget* owner, const QRect& frame);
    bool isPresented() const { return isVisible(); }

    QWidget* tableView() const { return tableView_; }
    ImageButton* closeButton();
    const std::vector<ImportVideoCell*>& rows() const { return rows_; }

    // A row was chosen: the handler hears of its option, then the menu hides.
    void selectRow(int row);
    // The close button: the menu hides; the handler hears nothing.
    Q_INVOKABLE void dismissVC();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void reloadRows();

    QWidget* tableView_ = nullptr;
    ImageButton* closeButton_ = nullptr;
    std::vector<ImportVideoCell*> rows_;
};

} // namespace ov
