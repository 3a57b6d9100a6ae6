# Installs the library for hosts: libzoetra.so with its SONAME links, the
# public header, a CMake package (find_package(zoetra) -> zoetra::zoetra)
# and a pkg-config file. libpng is linked into the library and stays out of
# both: a host links libzoetra.so alone.
include(CMakePackageConfigHelpers)

set(ZOETRA_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/zoetra")

install(TARGETS zoetra EXPORT zoetraTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" NAMELINK_COMPONENT Development
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/include/zoetra.h" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")

install(EXPORT zoetraTargets NAMESPACE zoetra:: DESTINATION "${ZOETRA_CMAKE_DIR}")
configure_package_config_file(
  "${CMAKE_CURRENT_LIST_DIR}/zoetraConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/zoetraConfig.cmake"
  INSTALL_DESTINATION "${ZOETRA_CMAKE_DIR}")
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/zoetraConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/zoetraConfig.cmake"
              "${PROJECT_BINARY_DIR}/zoetraConfigVersion.cmake"
        DESTINATION "${ZOETRA_CMAKE_DIR}")

# The .pc file names the prefix it is installed under, absolute and clean
# (a prefix relative to ${pcfiledir} would reach compilers as
# .../lib/pkgconfig/../../include). The prefix is only known at install time,
# since `cmake --install --prefix` may change it: everything else is filled
# in now, the prefix when installing, straight into the destination, so that
# installs of one build tree into several prefixes at once share no file.
set(ZOETRA_PC_PREFIX "@ZOETRA_PC_PREFIX@")
configure_file("${CMAKE_CURRENT_LIST_DIR}/zoetra.pc.in" "${PROJECT_BINARY_DIR}/zoetra.pc.in" @ONLY)
install(CODE "
  set(ZOETRA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(pc_file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/zoetra.pc\")
  message(STATUS \"Installing: \${pc_file}\")
  configure_file(\"${PROJECT_BINARY_DIR}/zoetra.pc.in\" \"\${pc_file}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc_file}\")
")
