# Every external library the project uses, found once here.
set(CMAKE_AUTOMOC ON)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets DBus Network Test Multimedia MultimediaWidgets Svg)
find_package(Threads REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
  libavformat libavcodec libavdevice libavfilter libavutil libswscale libswresample)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
# The desktop's event sounds (the start and stop of a recording).
pkg_check_modules(CANBERRA REQUIRED IMPORTED_TARGET libcanberra)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET x11 xcb xcb-randr xcb-xinerama xcb-shm xcb-xfixes xcb-ewmh xcb-icccm xcb-image xcb-shape xrandr xi xtst)
find_package(GTest REQUIRED)
find_package(benchmark QUIET)
