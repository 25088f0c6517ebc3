// The tests' precompiled header: the application's, GoogleTest and Qt's test helpers; compiled
// once for the test support library and reused by every test executable.
#pragma once

#include "Application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTest>
