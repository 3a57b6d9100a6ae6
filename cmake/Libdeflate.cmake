# Provides the target zoetra_libdeflate: libdeflate, which inflates whole
# frames (src/frame_inflater.h), and ZOETRA_LIBDEFLATE_VERSION.
#
# On Linux the system's (Debian: libdeflate-dev, found with pkg-config), so
# that the library's package depends on libdeflate0. Windows has no Debian
# libdeflate to link: the DLLs get one built, as a static library of its
# decompressor alone, from Debian's libdeflate source, pinned in
# cmake/libdeflate-pin (scripts/fetch-libdeflate.sh), kept beside libpng's
# in ZOETRA_DEPS_DIR.

if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZOETRA_DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  add_library(zoetra_libdeflate INTERFACE)
  target_link_libraries(zoetra_libdeflate INTERFACE PkgConfig::ZOETRA_DEFLATE)
  # Read by scripts/report-libraries.sh and the tool's --version.
  set(ZOETRA_LIBDEFLATE_VERSION "${ZOETRA_DEFLATE_VERSION}" CACHE INTERNAL "libdeflate's version")
  message(STATUS "libdeflate: ${ZOETRA_LIBDEFLATE_VERSION}, the system's")
  return()
endif()

if(NOT ZOETRA_DEPS_DIR)
  set(ZOETRA_DEPS_DIR "${CMAKE_BINARY_DIR}/_deps")
endif()
set(_deflate_src "${ZOETRA_DEPS_DIR}/libdeflate")
# At each configure: the script does nothing while the tree holds the
# pinned version (cmake/libdeflate-pin).
execute_process(COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch-libdeflate.sh" "${ZOETRA_DEPS_DIR}"
                RESULT_VARIABLE _fetch_result)
if(NOT _fetch_result EQUAL 0)
  message(FATAL_ERROR "Could not obtain libdeflate's source (see the messages above)")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/libdeflate-pin")
file(READ "${_deflate_src}/.debian-version" ZOETRA_LIBDEFLATE_DEBIAN_VERSION)
string(STRIP "${ZOETRA_LIBDEFLATE_DEBIAN_VERSION}" ZOETRA_LIBDEFLATE_DEBIAN_VERSION)
file(STRINGS "${_deflate_src}/libdeflate.h" _deflate_version REGEX "define LIBDEFLATE_VERSION_STRING")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" _deflate_version "${_deflate_version}")
set(ZOETRA_LIBDEFLATE_VERSION "${_deflate_version}" CACHE INTERNAL "libdeflate's version")
message(STATUS "libdeflate: ${ZOETRA_LIBDEFLATE_VERSION} from Debian libdeflate ${ZOETRA_LIBDEFLATE_DEBIAN_VERSION}")

# The decompressor, the checksums and what they share; no compressor.
add_library(zoetra_libdeflate_static STATIC
  "${_deflate_src}/lib/deflate_decompress.c"
  "${_deflate_src}/lib/zlib_decompress.c"
  "${_deflate_src}/lib/adler32.c"
  "${_deflate_src}/lib/crc32.c"
  "${_deflate_src}/lib/utils.c"
  "${_deflate_src}/lib/x86/cpu_features.c")
target_include_directories(zoetra_libdeflate_static SYSTEM PUBLIC "${_deflate_src}")
set_target_properties(zoetra_libdeflate_static PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
add_library(zoetra_libdeflate INTERFACE)
target_link_libraries(zoetra_libdeflate INTERFACE zoetra_libdeflate_static)
