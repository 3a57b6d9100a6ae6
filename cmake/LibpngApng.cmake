# Provides the target zoetra_png: libpng 1.6 with the APNG extension.
#
# By default the source comes from Debian's libpng1.6 source package at the
# version cmake/libpng-pin pins, with its APNG patch applied
# (scripts/fetch-libpng-apng.sh), fetched once into ZOETRA_DEPS_DIR and built
# here as a static, position-independent library.
# With ZOETRA_SYSTEM_LIBPNG a libpng that already has the extension is used.

if(ZOETRA_SYSTEM_LIBPNG)
  find_package(PNG REQUIRED)
  include(CheckSymbolExists)
  include(CMakePushCheckState)
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_INCLUDES ${PNG_INCLUDE_DIRS})
  set(CMAKE_REQUIRED_LIBRARIES PNG::PNG)
  check_symbol_exists(png_read_frame_head png.h ZOETRA_HAVE_PNG_READ_FRAME_HEAD)
  cmake_pop_check_state()
  if(NOT ZOETRA_HAVE_PNG_READ_FRAME_HEAD)
    message(FATAL_ERROR "ZOETRA_SYSTEM_LIBPNG is on but the libpng found "
                        "(${PNG_LIBRARIES}) has no APNG extension (png_read_frame_head)")
  endif()
  add_library(zoetra_png INTERFACE)
  target_link_libraries(zoetra_png INTERFACE PNG::PNG)
  set(ZOETRA_LIBPNG_VERSION "${PNG_VERSION_STRING}")
  return()
endif()

set(ZOETRA_DEPS_DIR "${CMAKE_BINARY_DIR}/_deps" CACHE PATH
    "Where the patched libpng source is fetched to and kept between configures")
# Debian's package build has no network: it names the libpng1.6 source
# package that the Zoetra source package carries.
set(ZOETRA_LIBPNG_DSC "" CACHE FILEPATH
    "A libpng1.6 .dsc (its files beside it) to unpack instead of downloading the source")
set(_png_src "${ZOETRA_DEPS_DIR}/libpng")

# Every configure: the script does nothing while the tree holds the pinned
# version (or the .dsc's), and replaces a tree of another one. A moved pin
# configures again.
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/cmake/libpng-pin")
execute_process(
  COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch-libpng-apng.sh" "${ZOETRA_DEPS_DIR}"
          ${ZOETRA_LIBPNG_DSC}
  RESULT_VARIABLE _fetch_result)
if(NOT _fetch_result EQUAL 0)
  message(FATAL_ERROR "Could not obtain libpng with the APNG extension (see the messages above)")
endif()
# The project's own fix to libpng's APNG reading, applied once on top: after
# a frame's last row libpng stopped reading at input that inflates to
# nothing, so a stream whose end was cut into a chunk of its own left that
# chunk for the next frame (which then failed); and a stream without an end
# went on into the next frame's chunks.
set(_frame_end_patch "${PROJECT_SOURCE_DIR}/cmake/libpng-frame-end.patch")
if(NOT EXISTS "${_png_src}/.frame-end-applied")
  execute_process(COMMAND patch -p1 --quiet --forward -i "${_frame_end_patch}"
                  WORKING_DIRECTORY "${_png_src}" RESULT_VARIABLE _patch_result)
  if(NOT _patch_result EQUAL 0)
    message(FATAL_ERROR "Could not apply ${_frame_end_patch} to ${_png_src}")
  endif()
  file(TOUCH "${_png_src}/.frame-end-applied")
endif()

file(READ "${_png_src}/.apng-applied" ZOETRA_LIBPNG_DEBIAN_VERSION)
string(STRIP "${ZOETRA_LIBPNG_DEBIAN_VERSION}" ZOETRA_LIBPNG_DEBIAN_VERSION)
file(STRINGS "${_png_src}/png.h" ZOETRA_LIBPNG_VERSION REGEX "^#define PNG_LIBPNG_VER_STRING ")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" ZOETRA_LIBPNG_VERSION "${ZOETRA_LIBPNG_VERSION}")
message(STATUS "libpng with APNG: ${ZOETRA_LIBPNG_VERSION} from Debian libpng1.6 ${ZOETRA_LIBPNG_DEBIAN_VERSION}")

find_package(ZLIB REQUIRED)

# libpng's own build, trimmed to the static library.
set(PNG_SHARED OFF CACHE BOOL "" FORCE)
set(PNG_STATIC ON CACHE BOOL "" FORCE)
set(PNG_TESTS OFF CACHE BOOL "" FORCE)
set(PNG_EXECUTABLES OFF CACHE BOOL "" FORCE)
set(PNG_HARDWARE_OPTIMIZATIONS ON CACHE BOOL "" FORCE)
set(SKIP_INSTALL_ALL ON CACHE BOOL "" FORCE)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_subdirectory("${_png_src}" "${CMAKE_BINARY_DIR}/libpng" EXCLUDE_FROM_ALL SYSTEM)

add_library(zoetra_png INTERFACE)
target_link_libraries(zoetra_png INTERFACE png_static ZLIB::ZLIB)
target_include_directories(zoetra_png SYSTEM INTERFACE "${_png_src}" "${CMAKE_BINARY_DIR}/libpng")
