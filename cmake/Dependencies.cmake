# Every outside library the project builds on; scripts/install-deps installs them.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network DBus Test)
qt_standard_project_setup()

find_package(PkgConfig REQUIRED)
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips>=8.14)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3)
# The visual hash reads JPEG files scaled with libjpeg, camera RAW files with
# LibRaw (its thread-safe build), and the layout of TIFF and WebP files with
# libtiff and libwebp before libvips decodes them.
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(LIBRAW REQUIRED IMPORTED_TARGET libraw_r)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
# exiv2's version file wants an exact match, so no version argument.
find_package(exiv2 REQUIRED CONFIG)
find_package(SQLite3 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(GTest REQUIRED CONFIG)
include(GoogleTest)
find_package(Threads REQUIRED)
