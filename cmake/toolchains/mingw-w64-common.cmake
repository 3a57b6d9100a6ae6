# Shared part of the mingw-w64 toolchain files; ZOETRA_MINGW_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR are set by the including file.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model, so that std::thread and std::mutex exist; its
# winpthread is linked statically like the rest of the runtime.
set(CMAKE_C_COMPILER ${ZOETRA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZOETRA_MINGW_TRIPLE}-g++-posix)

set(CMAKE_FIND_ROOT_PATH /usr/${ZOETRA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here (tests, the example host) run under Wine or on a
# Windows machine without mingw's runtime DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# mingw's zlib (libz-mingw-w64-dev) goes into the DLL, not beside it.
set(ZLIB_USE_STATIC_LIBS ON)

# Test programs run under Wine when it is installed; its loaders live in
# Wine's own library folder rather than on PATH.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  if(ZOETRA_MINGW_TRIPLE MATCHES "^x86_64")
    find_program(ZOETRA_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CACHE)
  else()
    find_program(ZOETRA_WINE NAMES wine PATHS /usr/lib/wine NO_CACHE)
  endif()
  if(ZOETRA_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${ZOETRA_WINE}")
  endif()
endif()
