# Third-party libraries, all from Debian packages (scripts/install-deps).
find_package(PkgConfig REQUIRED)

# libyuv ships no pkg-config file on Debian.
find_path(LIBYUV_INCLUDE_DIR libyuv.h REQUIRED)
find_library(LIBYUV_LIBRARY NAMES yuv REQUIRED)
add_library(kb_libyuv INTERFACE)
target_include_directories(kb_libyuv SYSTEM INTERFACE ${LIBYUV_INCLUDE_DIR})
target_link_libraries(kb_libyuv INTERFACE ${LIBYUV_LIBRARY})
add_library(Kestrelbloom::libyuv ALIAS kb_libyuv)

find_package(nlohmann_json 3.10 REQUIRED)

# Avahi's client library advertises the control API on the local network (DNS-SD).
pkg_check_modules(KB_AVAHI_CLIENT REQUIRED IMPORTED_TARGET GLOBAL avahi-client)
add_library(Kestrelbloom::avahi_client ALIAS PkgConfig::KB_AVAHI_CLIENT)
