#pragma once

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <chrono>
#include <string>

namespace ov::test {

// The X clipboard in one of its forms, as another program (xclip) reads it; this process's event
// loop runs meanwhile to answer the request.
inline std::string readClipboard(const QString& target) {
    QProcess xclip;
    xclip.start(QStringLiteral("/usr/bin/xclip"), {"-o", "-selection", "clipboard", "-t", target});
    EXPECT_TRUE(waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
    EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
    return xclip.readAllStandardOutput().toStdString();
}

} // namespace ov::test
