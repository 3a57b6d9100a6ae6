# Provides the target zoetra_libdeflate: libdeflate, which inflates whole
# frames (src/frame_inflater.h). On Linux the system's (Debian: libdeflate-dev,
# found with pkg-config), so that the library depends on libdeflate0.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZOETRA_DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
add_library(zoetra_libdeflate INTERFACE)
target_link_libraries(zoetra_libdeflate INTERFACE PkgConfig::ZOETRA_DEFLATE)
set(ZOETRA_LIBDEFLATE_VERSION "${ZOETRA_DEFLATE_VERSION}")
message(STATUS "libdeflate: ${ZOETRA_LIBDEFLATE_VERSION}, the system's")
