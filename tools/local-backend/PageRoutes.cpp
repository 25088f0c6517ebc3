// The web pages the application opens in the browser, served as plain HTML: a video's page (its
// title and its movie in a player), the library (the user's videos, newest first) and the in-app
// notifications. Browser addresses carry the user's e-mail and never a token, so a page shows
// only the back end's session (the application's signed-in user), and only when the address's
// e-mail, if any, names that account.
#include "Backend.h"
#include "Media.h"
#include "Tessakit/StringHelpers.h"

#include <algorithm>
#include <cctype>

namespace ov::localbackend {

namespace {

using Tessakit::htmlEscaped;

// Percent-encodes text for a query, byte by byte. Letters, digits and "-._~" stay, and a UTF-8
// character of two bytes becomes two escapes. The bytes are read as unsigned, since a negative
// value would be outside what `isalnum` accepts and would index before the start of `hex`.
std::string queryValue(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            // The high four bits give the first digit and the low four the second: "@" is 0x40 and
            // becomes "%40", "+" is 0x2B and becomes "%2B".
            out += {'%', hex[c >> 4], hex[c & 15]};
        }
    }
    return out;
}

// Compares without regard to case. The arguments are taken by value because both are lowered in
// place.
bool sameAddress(std::string a, std::string b) {
    auto lower = [](std::string& text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    };
    lower(a);
    lower(b);
    return a == b;
}

// The title is escaped here but `body` goes in as it is, so callers have to escape any text of a
// user or a video before they add it.
Answer page(const std::string& title, const std::string& body, int status = 200) {
    Answer answer;
    answer.status = status;
    answer.contentType = "text/html; charset=utf-8";
    answer.body = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                  htmlEscaped(title) +
                  " - Orbel Video</title>\n<style>\n"
                  "body { font-family: sans-serif; background: #181d27; color: #c6cad2; margin: 2em auto; "
                  "max-width: 960px; padding: 0 1em; }\n"
                  "a { color: #9f92f1; } h1 { color: #fff; font-size: 1.6em; }\n"
                  "video { width: 100%; max-height: 70vh; background: #000; border-radius: 10px; }\n"
                  "ul { list-style: none; padding: 0; } li { padding: 0.6em 0; border-bottom: 1px solid #363e4e; }\n"
                  "li img { width: 96px; vertical-align: middle; margin-right: 1em; border-radius: 4px; }\n"
                  ".unread { color: #fff; font-weight: bold; } .when { color: #8a90a0; font-size: 0.9em; }\n"
                  "nav { margin-bottom: 1.5em; }\n"
                  "</style>\n</head>\n<body>\n" +
                  body + "</body>\n</html>\n";
    return answer;
}

// The signed-in user a page is shown to, or none.
Account* viewer(Backend& b, const Call& call) {
    Account* account = b.sessionAccount();
    if (!account) return nullptr;
    // An address without an e-mail is let through. One that names another account gets the same
    // null as having no session, so the visitor sees the same 403 page in both cases.
    const std::string email = call.param("email");
    if (!email.empty() && !sameAddress(email, account->email)) return nullptr;
    return account;
}

Answer notSignedIn() {
    return page("Not signed in",
                "<h1>Not signed in</h1>\n<p>Open this page from Orbel Video while you are signed in.</p>\n", 403);
}

// The encoded e-mail holds only letters, digits and "-._~%", so it can stand inside the quoted
// attribute without HTML escaping.
std::string navigation(const Account& account) {
    const std::string email = "?email=" + queryValue(account.email);
    return "<nav><a href=\"/video/library" + email + "\">Library</a> &middot; <a href=\"/notifications" + email +
           "\">Notifications</a></nav>\n";
}

} // namespace

void addPageRoutes(Backend& backend) {
    backend.addRoute("GET", "/video/view/([0-9]+)", [](Backend& b, const Call& call) {
        Account* account = viewer(b, call);
        if (!account) return notSignedIn();
        const auto id = wholeNumber((*call.match)[1].str());
        // The pattern lets only digits through, but `id` can still be empty, and that is answered
        // like an unknown video. The lookup takes the account's e-mail together with the id, and
        // one 404 page serves each case where it finds nothing.
        const LibraryVideo* video = id ? b.library.find(account->email, *id) : nullptr;
        if (!video) {
            return page("Video not found", navigation(*account) + "<h1>Video not found</h1>\n", 404);
        }
        const std::string title = video->title.empty() ? "New Recording" : video->title;
        std::string body = navigation(*account) + "<h1 id=\"title\">" + htmlEscaped(title) + "</h1>\n";
        // Asked before the file is looked for, so a video that is being merged shows the waiting
        // text even if a movie is already on disk.
        if (b.library.isMerging(video->id)) {
            body += "<p>The video is still being processed. Reload this page in a moment.</p>\n";
        } else if (b.media && b.media->fileOf(*video)) {
            const std::string movie =
                Library::playAddress(*video, b.baseURL, "video/" + std::to_string(video->id) + "/play.mp4");
            // The address is escaped for the attribute, where a plain "&" between query values
            // could be read as the start of an entity.
            body +=
                "<video id=\"player\" controls autoplay preload=\"auto\" src=\"" + htmlEscaped(movie) + "\"></video>\n";
        } else {
            body += "<p>This video has no movie on this back end.</p>\n";
        }
        body += "<p class=\"when\">Recorded " + htmlEscaped(video->createdAt) + "</p>\n";
        return page(title, body);
    });

    backend.addRoute("GET", "/video/library", [](Backend& b, const Call& call) {
        Account* account = viewer(b, call);
        if (!account) return notSignedIn();
        const auto videos = b.library.listed(account->email);
        std::string body = navigation(*account) + "<h1>Library</h1>\n";
        // The list element below is written even when it is empty, so the page has its "videos"
        // element in both cases.
        if (videos.empty()) body += "<p>No videos yet.</p>\n";
        body += "<ul id=\"videos\">\n";
        for (const LibraryVideo* video : videos) {
            const auto id = std::to_string(video->id);
            // The id is made from a number and needs no escaping, unlike the title and the date.
            body += "<li><a href=\"/video/view/" + id + "?email=" + queryValue(account->email) + "\"><img src=\"" +
                    htmlEscaped(b.baseURL + "thumbnail/" + id + ".jpg") + "\" alt=\"\">" +
                    htmlEscaped(video->title.empty() ? "New Recording" : video->title) + "</a> <span class=\"when\">" +
                    htmlEscaped(video->createdAt) + "</span></li>\n";
        }
        body += "</ul>\n";
        return page("Library", body);
    });

    backend.addRoute("GET", "/notifications", [](Backend& b, const Call& call) {
        Account* account = viewer(b, call);
        if (!account) return notSignedIn();
        std::string body = navigation(*account) + "<h1>Notifications</h1>\n";
        if (account->notifications.empty()) body += "<p>No notifications yet!</p>\n";
        body += "<ul id=\"notifications\">\n";
        for (const auto& entry : account->notifications) {
            // `value` throws on JSON that is not an object, so such an entry is passed over
            // instead of failing the whole page.
            if (!entry.is_object()) continue;
            auto text = [&entry](const char* key) {
                // A key that is missing or holds something other than a string gives empty text,
                // since `get` would throw on a number or null.
                const auto it = entry.find(key);
                return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
            };
            // An entry without "viewed" counts as read.
            const bool unread = !entry.value("viewed", true);
            std::string message = htmlEscaped(text("message"));
            const std::string link = text("link");
            // `rfind` from position 0 tests only the start of the text. Links with another scheme,
            // such as "javascript:", or with none are not made clickable, and the message is shown
            // alone.
            if (link.rfind("http://", 0) == 0 || link.rfind("https://", 0) == 0) {
                // `message` was escaped above and must not be escaped again, or "&" would show as
                // "&amp;". Only the link still needs it.
                message = "<a href=\"" + htmlEscaped(link) + "\">" + message + "</a>";
            }
            body += std::string("<li") + (unread ? " class=\"unread\"" : "") + ">" + message +
                    " <span class=\"when\">" + htmlEscaped(text("created_at")) + "</span></li>\n";
        }
        body += "</ul>\n";
        return page("Notifications", body);
    });
}

} // namespace ov::localbackend
