# Debian's JUCE ships without its bundled codecs: use the system ones.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SORDEL_SYSLIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib freetype2 fontconfig alsa)
