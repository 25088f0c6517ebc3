/*
 * Writes and reads the desktop clipboard through the application object's clipboard, so a
 * QGuiApplication must exist before any call. Strings cross as UTF-8 in both directions.
 */
#include "platform/ui/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace ov::platform::Pasteboard {

void setHTMLAndText(const std::string& html, const std::string& text) {
    auto* data = new QMimeData;
    data->setHtml(QString::fromStdString(html));
    data->setText(QString::fromStdString(text));
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard); // takes ownership
}

void setText(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

std::optional<std::string> html() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // No data at all and data without HTML both give none, so an empty string can only come from a
    // clipboard that does offer HTML.
    if (!data || !data->hasHtml()) return std::nullopt;
    return data->html().toStdString();
}

std::optional<std::string> text() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

} // namespace ov::platform::Pasteboard
