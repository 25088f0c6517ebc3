// The import menu: its options and rows, a choice (with and without a handler), the close
// button, choosing again after the owner shows the menu again, with a picture.
#include "foundation/controls/ImageButton.h"
#include "foundation/controls/Screenshots.h"
#include "library/ImportVideoMenuViewController.h"
#include "library/ListInput.h"
#include "platform/ui/ImageView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

#include <memory>

namespace ov::test {
namespace {

struct Owner {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ImportVideoMenuViewController* menu = platform::makeView<ImportVideoMenuViewController>();
    std::vector<ImportOption> chosen;
    Owner() {
        window->resize(420, 300);
        window->setStyleSheet("background: #f4f4f4");
        window->show();
        show();
    }
    ~Owner() {
        if (!menu->parentWidget()) delete menu;
    }
    // What the owner does each time a card asks for an import.
    void show(bool withHandler = true) {
        menu->importOptionHandler = nullptr;
        if (withHandler) menu->importOptionHandler = [this](ImportOption option) { chosen.push_back(option); };
        menu->present(window.get(), QRect(0, 300 - 140, 420, 140));
        QApplication::processEvents();
    }
};

TEST(ImportVideoMenuTest, OptionsAndRows) {
    EXPECT_EQ(allImportOptions(), (std::vector<ImportOption>{ImportOption::phone, ImportOption::orbelLibrary}));
    EXPECT_EQ(description(ImportOption::phone), "Import from Device");
    EXPECT_EQ(description(ImportOption::orbelLibrary), "Import from Orbel Library");
    EXPECT_EQ(imageName(ImportOption::phone), "import_from_phone");
    EXPECT_EQ(imageName(ImportOption::orbelLibrary), "import_from_orbel");

    Owner owner;
    auto* menu = owner.menu;
    ASSERT_EQ(menu->rows().size(), 2u);
    EXPECT_EQ(menu->tableView()->geometry(), QRect(0, 0, 420, 140)) << "the table follows the menu's frame";
    const auto* row = menu->rows()[0];
    EXPECT_EQ(row->geometry(), QRect(0, 0, 420, 60));
    EXPECT_EQ(menu->rows()[1]->geometry(), QRect(0, 60, 420, 60));
    EXPECT_EQ(row->textField1()->text(), "Import from Device");
    const QSize image = row->imageView1()->imagePointSize().toSize();
    EXPECT_FALSE(image.isEmpty());
    EXPECT_EQ(row->imageView1()->geometry(), QRect(10, (60 - image.height()) / 2, image.width(), image.height()));
    EXPECT_EQ(row->textField1()->geometry(), QRect(10 + image.width() + 10, 20, 420 - image.width() - 30, 20));
    EXPECT_EQ(menu->closeButton()->geometry(), QRect(420 - 30, 10, 20, 20));
    EXPECT_TRUE(menu->closeButton()->isVisible());
    saveScreenshot(*owner.window, "import-menu");
}

TEST(ImportVideoMenuTest, AChoiceOrTheCloseButtonHidesTheMenu) {
    Owner owner;
    click(*owner.menu->rows()[0]);
    EXPECT_EQ(owner.chosen, std::vector<ImportOption>{ImportOption::phone});
    EXPECT_FALSE(owner.menu->isPresented());

    // Shown again, the same row can be chosen again; then the library row.
    owner.show();
    click(*owner.menu->rows()[0]);
    owner.show();
    click(*owner.menu->rows()[1]);
    EXPECT_EQ(owner.chosen,
              (std::vector<ImportOption>{ImportOption::phone, ImportOption::phone, ImportOption::orbelLibrary}));

    // The close button: hidden, nobody told.
    owner.show();
    click(*owner.menu->closeButton());
    EXPECT_FALSE(owner.menu->isPresented());
    EXPECT_EQ(owner.chosen.size(), 3u);

    // Without a handler a choice still closes the menu.
    owner.show(false);
    click(*owner.menu->rows()[1]);
    EXPECT_FALSE(owner.menu->isPresented());
    EXPECT_EQ(owner.chosen.size(), 3u);
}

} // namespace
} // namespace ov::test
