// The preview's sharing actions on the tests' X server, clicked with xdotool: "Copy Link" puts the
// video's link on the X clipboard (read back with xclip), the share menu opens and its entries
// copy, and " Preview In Browser" hands the video's page to the opener (a recorder of its
// argument list) and closes the window, which deletes its local copy.
#include "app/WindowManager.h"
#include "backend/BackendTestSupport.h"
#include "foundation/OVFileManager.h"
#include "foundation/controls/ImageButton.h"
#include "foundation/controls/OVButton.h"
#include "foundation/controls/Screenshots.h"
#include "library/PasteBoardController.h"
#include "library/PreviewViewController.h"
#include "library/x11/XClipboard.h"
#include "platform/system/Process.h"
#include "platform/ui/Pasteboard.h"
#include "platform/x11/XConnection.h"
#include "support/MediaChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QUrl>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void clickAt(QPoint global) {
    ASSERT_TRUE(platform::Process::run("/usr/bin/xdotool", {"mousemove", "--sync", std::to_string(global.x()),
                                                            std::to_string(global.y()), "click", "1"})
                    .succeeded());
}

void click(QWidget* widget) { clickAt(widget->mapToGlobal(widget->rect().center())); }

std::string readAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PreviewActions : public SignedInBackendTest {
protected:
    PreviewActions() : SignedInBackendTest("actions@x.io", "actions-token") {}
};

TEST_F(PreviewActions, CopyLinkShareMenuAndBrowserWorkOnTheDesktop) {
    if (!hasXServer() || !fs::exists("/usr/bin/xdotool") || !fs::exists("/usr/bin/xclip")) {
        GTEST_SKIP() << "needs the tests' X server with xdotool and xclip: run ./test.sh";
    }
    // The web application's pages are the local back end's here.
    ::setenv("OV_WEB_APP_HOST", backend.baseURL().c_str(), 1);
    // A fresh recording: no landing page yet, only its own share link.
    const auto video = backend.addLibraryVideo({{"email", "actions@x.io"}, {"title", "Road demo"}, {"rendered", true}});
    const std::int64_t id = video.at("id").get<std::int64_t>();
    const std::string link = backend.baseURL() + "share/" + std::to_string(id);

    const fs::path folder = OVFileManager::shared().moviesDirectoryPath() / OVFileManager::productFolderName;
    fs::create_directories(folder);
    const fs::path movie = folder / "Orbel Video - 2026-12-17 at 09.00.00.mp4";
    ASSERT_TRUE(writeTestMovie(movie, 1).succeeded());
    const fs::path arguments = fs::path(std::getenv("HOME")) / "opener" / "arguments"; // the test's own home
    fs::create_directories(arguments.parent_path());
    const fs::path opener = arguments.parent_path() / "opener";
    std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << arguments.string()
                          << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    ScopedEnv useOpener("OV_XDG_OPEN", opener.string());

    registerPreviewWindow();
    WindowManager::shared().showPreviewWindow(
        {QUrl::fromLocalFile(QString::fromStdString(movie.string())).toString().toStdString(), id, false, false,
         std::nullopt});
    QPointer<QWidget> window = WindowManager::shared().window(WindowRole::preview);
    ASSERT_TRUE(window);
    auto* page = window->findChild<PreviewViewController*>();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] { return page->model().isLoaded() && window->isActiveWindow(); }, 20s));
    ASSERT_TRUE(waitUntil([&] { return page->copyLinkButton()->isEnabled(); }));

    // "Copy Link": the link in both forms, and the banner says so.
    click(page->copyLinkButton());
    ASSERT_TRUE(waitUntil([&] { return page->isBannerShown(); }, 10s)) << "the click arrives";
    EXPECT_TRUE(waitUntil([&] { return readClipboard("text/plain") == link; }, 10s))
        << "the clipboard holds \"" << readClipboard("text/plain") << "\"";
    EXPECT_EQ(readClipboard("text/html"), PasteBoardController::linkHTML(link));
    EXPECT_TRUE(page->isBannerShown());
    EXPECT_EQ(page->messagelabel()->text(), "Link copied to clipboard");

    // The share menu opens with its two entries; each copies.
    for (const QString entry : {"Copy Link with Thumbnail", "Copy Link"}) {
        SCOPED_TRACE(entry.toStdString());
        platform::Pasteboard::setText("before");
        click(page->shareButton());
        QMenu* menu = page->shareMenu();
        ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }, 10s)) << "the share menu opens";
        ASSERT_GE(menu->actions().size(), 2);
        EXPECT_EQ(menu->actions()[0]->text(), "Copy Link");
        EXPECT_EQ(menu->actions()[1]->text(), "Copy Link with Thumbnail");
        if (entry == "Copy Link with Thumbnail" && !screenshotDir().empty()) {
            spinEventLoop(200ms); // the menu's first paint
            platform::XConnection connection;
            const QRect shown = window->frameGeometry().united(menu->geometry());
            if (const auto image =
                    connection.image(connection.root(), {shown.x(), shown.y(), shown.width(), shown.height()})) {
                saveScreenshot(*image, "preview-share-menu");
            }
        }
        QAction* action = menu->actions()[entry == "Copy Link" ? 0 : 1];
        clickAt(menu->mapToGlobal(menu->actionGeometry(action).center()));
        ASSERT_TRUE(waitUntil([&] { return !menu->isVisible(); }, 10s));
        // The plain form of the thumbnail snippet is the link with its caption.
        const std::string text = entry == "Copy Link" ? link : link + "? Watch Video";
        EXPECT_TRUE(waitUntil([&] { return readClipboard("text/plain") == text; }, 10s))
            << "the clipboard holds \"" << readClipboard("text/plain") << "\"";
        const std::string html = readClipboard("text/html");
        if (entry == "Copy Link") {
            EXPECT_EQ(html, PasteBoardController::linkHTML(link));
        } else {
            EXPECT_NE(html.find("<a href=\"" + link + "\""), std::string::npos) << html;
            EXPECT_NE(html.find("<img src=\""), std::string::npos) << "the snippet shows the thumbnail: " << html;
        }
    }

    // " Preview In Browser": the opener gets the page as its one argument; the window goes.
    click(page->openInBrowserButton());
    EXPECT_TRUE(waitUntil([&] { return fs::exists(arguments) && !readAll(arguments).empty(); }, 10s));
    EXPECT_EQ(readAll(arguments),
              backend.baseURL() + "video/view/" + std::to_string(id) + "?email=actions%40x.io&tcv=true\n");
    EXPECT_TRUE(waitUntil([&] { return window.isNull(); })) << "opening the browser closes the preview";
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(movie); })) << "and its local copy goes with it";
    ::unsetenv("OV_WEB_APP_HOST");
}

} // namespace
} // namespace ov::test
