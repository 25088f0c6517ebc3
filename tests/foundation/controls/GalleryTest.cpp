// Picture makers, not checks: pictures of every control in every state, one page per group, for
// people to compare with the design (OV_SCREENSHOTS=1; skipped without it). Nothing here compares
// pixels; PICTURES gives them the label "pictures", which keeps them apart from the tests.
#include "foundation/controls/ActivityIndicator.h"
#include "foundation/controls/BoxView.h"
#include "foundation/controls/Checkbox.h"
#include "foundation/controls/CollectionViewControllers.h"
#include "foundation/controls/Control.h"
#include "foundation/controls/DesignationButton.h"
#include "foundation/controls/DropDownListView.h"
#include "foundation/controls/DropDownView.h"
#include "foundation/controls/ImageButton.h"
#include "foundation/controls/ListPickerViewController.h"
#include "foundation/controls/NoDataView.h"
#include "foundation/controls/OVButton.h"
#include "foundation/controls/PageIndicator.h"
#include "foundation/controls/SocialMediaButton.h"
#include "foundation/controls/SwitchView.h"
#include "foundation/controls/TextField.h"

#include "Gallery.h"
#include "Tessakit/Palette.h"
#include "Tessakit/ViewHelpers.h"
#include "platform/ui/ImageAssets.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <functional>

namespace ov {
namespace {

using namespace std::chrono_literals;

// Lets running animations end, then repaints.
void settle() { test::spinEventLoop(450ms); }

// Takes one picture per state, named "<name>-<state>". The states are pairs of a name and a
// function; they come as a parameter pack because lambdas have different types and would not fit
// one container. The comma fold runs them from left to right.
template <typename Make, typename... States>
void shoot(test::Gallery& gallery, const std::string& name, QSize stage, Make make, States... states) {
    (
        [&] {
            // A new window and control for every state, so that a hover or a press from one
            // picture cannot leak into the next.
            test::Stage s(stage);
            auto* control = make(s.window.get());
            // Shown before the state is applied, so that events, focus and animations act on a
            // visible control.
            s.show();
            states.second(*control);
            settle();
            gallery.add(name + "-" + states.first, s);
        }(),
        ...);
}

// Fixes the first half of the pair to std::string, which shoot() needs to join the name with "-",
// and lets the compiler work out the type of the lambda.
template <typename F> std::pair<std::string, F> state(std::string name, F f) { return {std::move(name), f}; }

TEST(Gallery, Buttons) {
    // add() and save() do nothing without the switch, but skipping here also saves building and
    // settling the controls.
    if (!test::Gallery::enabled()) GTEST_SKIP() << "OV_SCREENSHOTS is not 1";
    test::Gallery gallery("buttons", 4);

    // A maker function: it receives the stage's window as parent and returns a finished control,
    // which the window then owns.
    auto ovButton = [](QWidget* parent) {
        auto* b = new OVButton(parent);
        // 30 and 25 points of margin in a stage of 210 x 86 keep room for a shadow on all sides.
        b->setGeometry(30, 25, 150, 36);
        b->setBordered(false);
        NSView::setLayerBackgroundColor(*b, NSColor::accentOrange());
        b->setCornerRadius(6);
        b->setText("Copy link");
        b->setTitleColor(Qt::white);
        b->addTrackingArea();
        return b;
    };
    // The pressed state sends a press without a release; the control is then destroyed still
    // pressed, which is harmless as the next state builds its own.
    shoot(gallery, "ovbutton", {210, 86}, ovButton, state("normal", [](OVButton&) {}),
          state("hover", [](OVButton& b) { test::sendEnter(b); }),
          state("pressed", [](OVButton& b) { QTest::mousePress(&b, Qt::LeftButton); }),
          state("disabled", [](OVButton& b) { b.setEnabled(false); }));

    auto gradient = [](QWidget* parent) {
        auto* b = new NSGradientButton(parent);
        b->setGeometry(30, 25, 150, 36);
        b->setBordered(false);
        b->setText("Continue");
        b->setTitleColor(Qt::white);
        // Called by hand, since no nib is loaded here, and last, when frame, border and title are
        // set.
        b->awakeFromNib();
        return b;
    };
    shoot(gallery, "nsgradientbutton", {210, 86}, gradient, state("normal", [](NSGradientButton&) {}),
          state("hover", [](NSGradientButton& b) { test::sendEnter(b); }));

    auto designation = [](QWidget* parent) {
        auto* b = new DesignationButton(parent);
        // The button ends at y = 51 in a stage of 80, which leaves 29 points under it for the
        // error state.
        b->setGeometry(20, 15, 180, 36);
        NSView::setLayerBackgroundColor(*b, Qt::white);
        b->setBordered(false);
        b->setCornerRadius(4);
        b->label()->setText("Nature");
        b->imageView1()->setImage(platform::namedImage("dropdownarrow"));
        return b;
    };
    shoot(gallery, "designationbutton", {220, 80}, designation, state("normal", [](DesignationButton&) {}),
          state("error", [](DesignationButton& b) { b.showError("Choose a category first"); }));

    auto imageButton = [](QWidget* parent) {
        auto* b = platform::makeView<ImageButton>(parent);
        b->setGeometry(25, 25, 160, 36);
        // Switched off before the title is set, so "Open folder" is given to a button that keeps
        // mixed case.
        b->setIsUpperCased(false);
        b->setText("Open folder");
        b->setImage(platform::namedImage("dropdownarrow"));
        return b;
    };
    shoot(gallery, "imagebutton", {210, 86}, imageButton, state("normal", [](ImageButton&) {}),
          state("hover",
                [](ImageButton& b) {
                    // The middle of a button of 160 x 36, instead of the default point near its
                    // corner.
                    test::sendEnter(b, {80, 18});
                }),
          state("disabled", [](ImageButton& b) { b.setIsEnabled(false); }));

    auto markup = [](QWidget* parent) {
        auto* b = platform::makeView<MarkupToolButton>(parent);
        b->buttonType = ImageButton::ButtonType::imageOnly;
        b->setGeometry(30, 15, 40, 40);
        b->setImage(platform::namedImage("eye"));
        return b;
    };
    shoot(gallery, "markuptoolbutton", {100, 70}, markup, state("normal", [](MarkupToolButton&) {}),
          state("hover",
                [](MarkupToolButton& b) {
                    // Again the middle, this time of a 40 x 40 button.
                    test::sendEnter(b, {20, 20});
                }),
          state("focused", [](MarkupToolButton& b) { b.updateTint(true); }),
          state("disabled", [](MarkupToolButton& b) { b.setIsEnabled(false); }));

    auto gradientButton = [](QWidget* parent) {
        auto* b = platform::makeView<GradientButton>(parent);
        // At 30, 22 in a stage of 220 x 90 the button keeps 30 points free on the right and 28
        // below.
        b->setGeometry(30, 22, 160, 40);
        b->setCornerRadius(6);
        b->setText("Sign in");
        b->setTextColor(Qt::white);
        return b;
    };
    shoot(gallery, "gradientbutton", {220, 90}, gradientButton, state("normal", [](GradientButton&) {}),
          state("hover",
                [](GradientButton& b) {
                    test::sendEnter(b, {80, 20});
                }),
          state("pressed",
                [](GradientButton& b) {
                    // A real pointer is over a button before it can press it, so the enter event
                    // goes first and the picture shows both effects together.
                    test::sendEnter(b, {80, 20});
                    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(80, 20));
                }),
          state("disabled", [](GradientButton& b) { b.setIsEnabled(false); }));

    // `dark` marks the buttons that get a coloured background and a white title; the others keep
    // the background they are made with and a black title.
    for (const auto& [logo, title, dark] :
         {std::tuple{"google_logo_2", "Google", false}, std::tuple{"microsoft_logo_2", " Microsoft", false},
          std::tuple{"salesforce_logo_2", "Salesforce", false}, std::tuple{"twitter_logo_2", "Twitter", true},
          std::tuple{"facebook_logo_2", "Facebook", true}}) {
        // The init-captures copy the loop's structured bindings into the maker, so it does not
        // refer to the loop variables.
        auto social = [logo = logo, title = title, dark = dark](QWidget* parent) {
            auto* b = platform::makeView<SocialMediaButton>(parent);
            b->setGeometry(25, 22, 170, 40);
            b->setCornerRadius(6);
            b->setBorderWidth(1);
            // `logo` is a plain C string here, so it is wrapped in std::string: == on two pointers
            // would compare addresses and not letters.
            if (dark)
                NSView::setLayerBackgroundColor(
                    *b, std::string(logo) == "twitter_logo_2" ? QColor(0x1DA1F2) : QColor(0x3B5998));
            // The sign-in screen puts its icon and title inside the button.
            auto* icon = platform::makeView<platform::ImageView>(b);
            icon->setImage(platform::namedImage(logo));
            // Centred in the height of 40: (40 - 24) / 2 = 8. The title below is centred the same
            // way, with (40 - 20) / 2 = 10, and starts 5 points after the icon's right edge at 29.
            icon->setGeometry(5, 8, 24, 24);
            auto* label = new QLabel(title, b);
            QFont f = label->font();
            f.setPixelSize(14);
            f.setWeight(QFont::DemiBold);
            label->setFont(f);
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
            label->setPalette(p);
            label->setGeometry(34, 10, 130, 20);
            return b;
        };
        // The file name comes from the title, trimmed and in lower case: " Microsoft" with its
        // leading space becomes "social-microsoft".
        shoot(gallery, "social-" + QString(title).trimmed().toLower().toStdString(), {220, 86}, social,
              state("normal", [](SocialMediaButton&) {}),
              state("hover", [](SocialMediaButton& b) { test::sendEnter(b); }));
    }
    // Single pictures are on disk by now; this call adds the combined page and has to follow the
    // last shoot().
    gallery.save();
}

TEST(Gallery, BoxesFieldsAndToggles) {
    if (!test::Gallery::enabled()) GTEST_SKIP() << "OV_SCREENSHOTS is not 1";
    test::Gallery gallery("boxes-fields-toggles", 4);

    // The frame is set before awakeFromNib(), so that the box has its real size when the call
    // runs.
    auto box = [](QWidget* parent) {
        auto* b = platform::makeView<BoxView>(parent);
        b->setGeometry(20, 20, 200, 36);
        b->awakeFromNib();
        return b;
    };
    shoot(gallery, "boxview", {240, 76}, box, state("normal", [](BoxView&) {}),
          state("hover", [](BoxView& b) { test::sendEnter(b); }),
          state("disabled", [](BoxView& b) { b.setEnabled(false); }));

    auto field = [](QWidget* parent) {
        auto* f = new TextField(parent);
        f->placeholderText = "E-mail";
        // Set up by hand instead of through makeView, so that the placeholder text is in place
        // before setupView() runs.
        f->setupDone = true;
        f->setupView();
        f->setGeometry(20, 16, 220, 36);
        return f;
    };
    // A text field can take the focus when its window is shown. Clearing it keeps the caret and
    // the focus look out of the "empty" and "typed" pictures.
    shoot(gallery, "textfield", {260, 86}, field, state("empty", [](TextField& f) { f.textField()->clearFocus(); }),
          state("typed",
                [](TextField& f) {
                    f.textField()->setText("someone@example.com");
                    f.textField()->clearFocus();
                }),
          state("focused",
                [](TextField& f) {
                    // Qt gives keyboard focus to a widget in the active window, so the window is
                    // activated before setFocus().
                    f.window()->activateWindow();
                    f.textField()->setFocus();
                    f.textField()->setText("someone@exa");
                }),
          state("error", [](TextField& f) {
              // The order counts: the new colour is stored, copied to the layer and guarded
              // against loss of focus before the border animation and the message start.
              f.setSelectedBorderColor(Qt::red);
              f.selectableLayer().borderColor = f.selectedBorderColor();
              f.canRemoveFocus = false;
              f.animateSelectedBorder();
              f.showError("Please enter a valid e-mail address");
          }));

    auto secure = [](QWidget* parent) {
        auto* f = platform::makeView<SecureTextField>(parent);
        f->placeholderText = "Password";
        f->setGeometry(20, 16, 220, 36);
        f->awakeFromNib();
        // Turned on before the text is entered, so the "hidden" state needs no further step and
        // "revealed" has to undo just this one call.
        f->setIsSecure(true);
        f->textField()->setText("correct horse");
        return f;
    };
    // The third state sends the pointer to the eye button inside the field, not to the field, so
    // the picture shows the hover look of that part.
    shoot(gallery, "securetextfield", {260, 86}, secure, state("hidden", [](SecureTextField&) {}),
          state("revealed", [](SecureTextField& f) { f.setIsSecure(false); }),
          state("eye-hover", [](SecureTextField& f) { test::sendEnter(*f.eyeButton()); }));

    auto checkbox = [](QWidget* parent) {
        auto* c = platform::makeView<Checkbox>(parent);
        // 17 is the side of the box itself, so the control is exactly as high as its box.
        c->setGeometry(20, 20, 160, 17);
        c->setText("Show timer");
        return c;
    };
    // Off and on, enabled and disabled, make four pictures; the fifth repeats the disabled,
    // selected box with its `isDisabled` flag set.
    shoot(gallery, "checkbox", {200, 57}, checkbox, state("off", [](Checkbox&) {}),
          state("on", [](Checkbox& c) { c.setIsSelected(true); }),
          state("off-disabled", [](Checkbox& c) { c.setIsEnabled(false); }),
          state("on-disabled",
                [](Checkbox& c) {
                    c.setIsSelected(true);
                    c.setIsEnabled(false);
                }),
          state("on-disabled-full", [](Checkbox& c) {
              // Set ahead of the two setters, as in the check box test, where this flag keeps the
              // label at full opacity instead of 0.4.
              c.isDisabled = true;
              c.setIsSelected(true);
              c.setIsEnabled(false);
          }));

    auto toggle = [](QWidget* parent) {
        auto* s = platform::makeView<SwitchView>(parent);
        s->setGeometry(20, 15, 50, 30);
        return s;
    };
    // A switch can slide its knob when the selection changes, so the "on" picture relies on the
    // settle() inside shoot() to show the knob at rest.
    shoot(gallery, "switch", {90, 60}, toggle, state("off", [](SwitchView&) {}),
          state("on", [](SwitchView& s) { s.setIsSelected(true); }));
    gallery.save();
}

TEST(Gallery, DropDowns) {
    if (!test::Gallery::enabled()) GTEST_SKIP() << "OV_SCREENSHOTS is not 1";
    test::Gallery gallery("drop-downs", 3);
    // Used twice: by shoot() for the states of the field, and directly below as the anchor of an
    // open list.
    auto field = [](QWidget* parent) {
        auto* f = platform::makeView<DropDownView>(parent);
        f->setGeometry(20, 20, 220, 30);
        f->awakeFromNib();
        f->setText("FaceTime HD Camera");
        return f;
    };
    shoot(gallery, "dropdownview", {260, 70}, field, state("normal", [](DropDownView&) {}),
          state("hover",
                [](DropDownView& f) {
                    test::sendEnter(f, {40, 10});
                }),
          state("dropdown-arrow", [](DropDownView& f) { f.setIsDropDown(true); }),
          state("additional-button", [](DropDownView& f) { f.showAdditionalButton("Change"); }),
          state("upper-cased",
                [](DropDownView& f) {
                    // The maker has already set a text, so the flag and font are changed first and
                    // a new text is set after them. The label then reads "FULL SCREEN".
                    f.isUpperCased = true;
                    QFont font;
                    font.setPixelSize(12);
                    font.setWeight(QFont::Medium);
                    f.setFont(font);
                    f.setText("Full screen");
                }),
          state("disabled", [](DropDownView& f) { f.setIsEnabled(false); }));

    // The list needs a live anchor while it is open, so this part keeps its own stage instead of
    // using shoot(), which drops its stage after each picture.
    test::Stage s({260, 70});
    DropDownView* anchor = field(s.window.get());
    s.show();
    // Declared after the stage, so the list is destroyed before the window that holds its anchor.
    DropDownListView list;
    std::vector<DropDownListItem> items = {{"1", "Full screen", std::nullopt, true, {}},
                                           {"2", "Window", std::nullopt, false, {}},
                                           {"3", "Custom size", QString("PRO"), false, {}}};
    // `true` puts the list below the anchor whatever the room on the screen, so the picture does
    // not depend on the machine.
    list.present(anchor, true, items);
    settle();
    // The list is grabbed itself because it is not a child of the stage's window and would be
    // missing from the stage's picture.
    gallery.add("dropdownlist-open", list.grab().toImage());
    // The highlight starts at the selected first row, so two presses take it to the third, the one
    // with the "PRO" text.
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Down);
    settle();
    gallery.add("dropdownlist-keyboard-highlight", list.grab().toImage());
    gallery.save();
}

// A list of numbered tiles for the pictures.
class TileList : public PaginatedCollectionViewController {
public:
    using PaginatedCollectionViewController::PaginatedCollectionViewController;
    // The single source for both items() and numberOfItems(), which have to agree. Set it before
    // the list is reloaded.
    int count = 0;
    // Gives the numbers 0 to count - 1. With a count of 0 it returns an empty list, which is not
    // the same as `nullopt`.
    std::optional<QVariantList> items() const override {
        QVariantList list;
        for (int i = 0; i < count; ++i) list.append(i);
        return list;
    }
    int numberOfItems(CollectionView&) override { return count; }
    // Indexes start at 0 and titles at 1, so index 0 shows "Video 1". The tile is returned without
    // a parent, which leaves its placing and ownership to the caller.
    QWidget* makeItem(CollectionView&, int index) override {
        auto* tile = new QLabel(QString("Video %1").arg(index + 1));
        tile->setAlignment(Qt::AlignCenter);
        tile->setStyleSheet("background: #ededf0; border-radius: 6px; color: #1c1c1c");
        return tile;
    }
};

TEST(Gallery, Lists) {
    if (!test::Gallery::enabled()) GTEST_SKIP() << "OV_SCREENSHOTS is not 1";
    test::Gallery gallery("lists", 2);
    // With a page limit of 12, the first case has one full page and more to come. The second has
    // 17 tiles, a full page and 5 more, and nothing left to load.
    for (const auto& [name, pages] : {std::pair{"paged-more-rows", 1}, std::pair{"paged-exhausted", 2}}) {
        test::Stage s({650, 420});
        auto* list = platform::makeView<TileList>(s.window.get());
        list->paging.paginationLimit = 12;
        list->setGeometry(0, 0, 650, 420);
        s.show();
        // The count and `hasMoreRows` are set before reloadData(), so that the reload works with
        // the new values.
        list->count = pages == 1 ? 12 : 17;
        list->paging.hasMoreRows = pages == 1;
        list->collectionView()->reloadData();
        // Goes to the end of the list, so that the last tiles and whatever follows them are in the
        // picture.
        list->scrollview()->verticalScrollBar()->setValue(list->scrollview()->verticalScrollBar()->maximum());
        settle();
        gallery.add(std::string("collection-") + name, s);
    }
    {
        test::Stage s({650, 420});
        auto* list = platform::makeView<TileList>(s.window.get());
        list->setGeometry(0, 0, 650, 420);
        s.show();
        // `count` stays 0 and nothing here delivers rows, so the picture holds the list as the
        // refresh leaves it.
        list->refreshList();
        settle();
        gallery.add("collection-loading", s);
    }
    {
        // A darker backdrop than the default sets the picker off from the window; 10 points of it
        // stay visible above and below.
        test::Stage s({650, 320}, QColor(0xdddddd));
        std::vector<ListPickerItem> items;
        for (const char* title : {"All", "Nature", "Abstract", "Office", "City at night"}) {
            items.push_back({title, std::nullopt, {}});
        }
        // makeView takes the picker's own arguments first and the parent last.
        auto* picker = platform::makeView<ListPickerViewController>("Select a category", items, s.window.get());
        // Counted from 0, so "Nature" is the selected entry. It is set before the window is shown.
        picker->selectedIndex = 1;
        picker->setGeometry(0, 10, 650, 300);
        s.show();
        settle();
        gallery.add("listpicker", s);
    }
    gallery.save();
}

TEST(Gallery, StatesProgressAndNavigation) {
    if (!test::Gallery::enabled()) GTEST_SKIP() << "OV_SCREENSHOTS is not 1";
    test::Gallery gallery("states-progress-navigation", 3);
    // Loaded once and copied into the modes; QImage shares its pixels, so the copies cost little.
    const QImage image = platform::namedImage("Empty-state");
    // The names become parts of the file names. A vector keeps the order written here, which is
    // also the order on the page.
    const std::vector<std::pair<std::string, NoDataView::DisplayMode>> modes = {
        {"default", NoDataView::Default{image, "No matching videos"}},
        {"type1", NoDataView::Type1{image, "No videos!", "No matching videos"}},
        {"type2", NoDataView::Type2{image, "The music list could not be loaded.", "Retry"}},
        {"text", NoDataView::Text{"Nothing here yet"}},
        {"button", NoDataView::Button{"Retry", "Something went wrong. Please try again."}},
        {"image", NoDataView::Image{image}},
    };
    for (const auto& [name, mode] : modes) {
        test::Stage s({420, 420});
        auto* list = platform::makeView<platform::View>(s.window.get());
        // The container gets its size before configure(), so the message is fitted into a view of
        // 420 x 420 and not an empty one.
        list->setGeometry(0, 0, 420, 420);
        // Made without a parent: configure() is what connects it with the container it is to
        // cover.
        auto* noData = platform::makeView<NoDataView>();
        noData->configure(list, mode);
        s.show();
        settle();
        gallery.add("nodataview-" + name, s);
    }
    for (const auto& [name, type] : {std::pair{"small", ActivityIndicator::LayoutType::small},
                                     std::pair{"medium", ActivityIndicator::LayoutType::medium},
                                     std::pair{"large", ActivityIndicator::LayoutType::large}}) {
        test::Stage s({120, 70});
        auto* indicator = new ActivityIndicator(s.window.get());
        indicator->setGeometry(10, 10, 100, 50);
        // The size type is chosen before the window is shown, and the animation is started after,
        // when there is something visible to animate.
        indicator->setSize(type);
        s.show();
        indicator->startAnimating();
        test::spinEventLoop(520ms); // a moment when the second box is tallest
        gallery.add(std::string("activityindicator-") + name, s);
    }
    for (qreal progress : {0.0, 0.45, 1.0}) {
        test::Stage s({160, 160}, Qt::white);
        auto* loader = new VideoProcessingLoader(s.window.get());
        loader->setGeometry(20, 20, 120, 120);
        // The progress is set before the window is shown, and no settle() follows: the picture is
        // taken straight after show().
        loader->setProgress(progress, false);
        s.show();
        // The name carries the value in percent: 0.45 gives "videoprocessingloader-45".
        gallery.add("videoprocessingloader-" + std::to_string(int(progress * 100)), s);
    }
    {
        test::Stage s({260, 80});
        auto* card = new VideoStatusProgressView(s.window.get());
        card->setGeometry(20, 20, 220, 44);
        card->statusLabel()->setText("Merging your video…");
        // A plain text beside the bar; it does not drive the bar, which is started separately
        // after the window is shown.
        card->percentageLabel()->setText("45%");
        s.show();
        card->progressBar()->startAnimating();
        settle();
        gallery.add("videostatusprogressview", s);
    }
    for (int page : {0, 2}) {
        test::Stage s({140, 40}, Qt::white);
        auto* indicator = platform::makeView<PageIndicator>(s.window.get());
        indicator->setItemCount(5);
        // The number of items is set first, so that sizeHint() answers with the width for five of
        // them.
        indicator->setGeometry(15, 15, indicator->sizeHint().width(), 11);
        s.show();
        // Page 0 is pictured without a call, as the indicator looks when it is made; page 2 goes
        // through the animated path.
        if (page) indicator->animateSelection(page);
        settle();
        gallery.add("pageindicator-page" + std::to_string(page), s);
    }
    for (int selected : {0, 1}) {
        test::Stage s({290, 60}, Qt::white);
        auto* tabs = platform::makeView<TabView>(s.window.get());
        tabs->buttonTitles = {"General", "Shortcuts"};
        tabs->setGeometry(20, 14, 246, 32);
        // Called once the titles are known. The buttons have to exist before `buttons()[1]` is
        // used below.
        tabs->setupButtons();
        s.show();
        // Picks "Shortcuts", the second title. The first picture makes no selection and shows the
        // tabs as they are after set-up.
        if (selected) tabs->select(tabs->buttons()[1]);
        settle();
        gallery.add("tabview-selected" + std::to_string(selected), s);
    }
    gallery.save();
}

} // namespace
} // namespace ov
