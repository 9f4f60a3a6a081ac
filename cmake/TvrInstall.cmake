# Installing the libraries the way applications build against them: the public headers under
# include/TvrKivoMs/, libTvrKivoMs.so with its soname, the board library libTvrKivoMsBoard.a, the
# programs with their manual pages, a CMake package with the imported targets TvrKivoMs::TvrKivoMs and
# TvrKivoMs::Board, and a pkg-config file for each library. CPack makes the Debian packages from the
# same rules, one per install component:
#   runtime  libtvrkivoms1      the shared library
#   dev      libtvrkivoms-dev   headers, the soname-less link, the board library, CMake and pkg-config
#                               files, the API reference when the build made one
#   tools    tvrkivoms-tools    kivoctl, kivosim, sbsclock and their manual pages
#   python   python3-tvrkivo    the Python package
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TVR_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/TvrKivoMs)
set(TVR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/TvrKivoMs)
set(TVR_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(GLOB TVR_PUBLIC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h)

set(TVR_PACKAGE_runtime libtvrkivoms${PROJECT_VERSION_MAJOR})
set(TVR_PACKAGE_dev libtvrkivoms-dev)
set(TVR_PACKAGE_tools tvrkivoms-tools)
set(TVR_PACKAGE_python python3-tvrkivo)
set(TVR_COMPONENTS runtime dev tools python)

install(TARGETS TvrKivoMs EXPORT TvrKivoMsTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  INCLUDES DESTINATION ${TVR_INSTALL_INCLUDEDIR})
install(TARGETS TvrKivoMsBoard EXPORT TvrKivoMsTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${TVR_INSTALL_INCLUDEDIR})
install(FILES ${TVR_PUBLIC_HEADERS} DESTINATION ${TVR_INSTALL_INCLUDEDIR} COMPONENT dev)

# The programs find the library beside them whatever the prefix (cmake --install --prefix). Under /usr,
# where the loader looks anyway and Debian forbids a search path of one's own, they carry none.
set(TVR_PROGRAMS sbsclock kivosim kivoctl)
foreach(program IN LISTS TVR_PROGRAMS)
  set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  install(CODE "if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
  file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")
endif()" COMPONENT tools)
endforeach()

# Manual pages, made by help2man from each program's --help: the page says what --help says.
if(TVR_SANITIZE STREQUAL "")
  find_program(TVR_HELP2MAN help2man REQUIRED)
  find_program(TVR_GZIP gzip REQUIRED)
  set(TVR_MAN_NAME_sbsclock "show the IRIG-B time of a 7100-series board or Kivo unit and reset its time tags")
  set(TVR_MAN_NAME_kivosim "simulate a Kivo unit on UDP")
  set(TVR_MAN_NAME_kivoctl "ask Kivo units questions from a shell")
  set(pages "")
  foreach(program IN LISTS TVR_PROGRAMS)
    set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${TVR_HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION}
              --name=${TVR_MAN_NAME_${program}} --output=${page} $<TARGET_FILE:${program}>
      COMMAND ${TVR_GZIP} -9nf ${page}
      DEPENDS ${program}
      COMMENT "Manual page of ${program}"
      VERBATIM)
    list(APPEND pages ${page}.gz)
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endif()

# The Python package, where Debian's python3 looks for packages under the prefix. It finds the library
# through the path from its own folder to the installed library, written beside it at install time.
set(TVR_INSTALL_PYTHONDIR lib/python3/dist-packages CACHE STRING "where the tvrkivo Python package is installed")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/tvrkivo DESTINATION ${TVR_INSTALL_PYTHONDIR} COMPONENT python
  FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
file(RELATIVE_PATH TVR_PYTHON_TO_LIBRARY /prefix/${TVR_INSTALL_PYTHONDIR}/tvrkivo
     /prefix/${CMAKE_INSTALL_LIBDIR}/libTvrKivoMs.so.${PROJECT_VERSION_MAJOR})
file(WRITE ${PROJECT_BINARY_DIR}/python/_installed.py
  "\"\"\"Written by the install: where the installed library lies, from this folder.\"\"\"\n"
  "LIBRARY_FROM_PACKAGE = \"${TVR_PYTHON_TO_LIBRARY}\"\n")
install(FILES ${PROJECT_BINARY_DIR}/python/_installed.py DESTINATION ${TVR_INSTALL_PYTHONDIR}/tvrkivo
  COMPONENT python)

install(EXPORT TvrKivoMsTargets NAMESPACE TvrKivoMs:: DESTINATION ${TVR_INSTALL_CMAKEDIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TvrKivoMsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TvrKivoMsConfig.cmake INSTALL_DESTINATION ${TVR_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TvrKivoMsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TvrKivoMsConfig.cmake ${PROJECT_BINARY_DIR}/TvrKivoMsConfigVersion.cmake
  DESTINATION ${TVR_INSTALL_CMAKEDIR} COMPONENT dev)

# The .pc files find their prefix from where they lie, so that the tree can be installed anywhere.
file(RELATIVE_PATH TVR_PC_TO_PREFIX /prefix/${TVR_INSTALL_PKGCONFIGDIR} /prefix)
string(REGEX REPLACE "/$" "" TVR_PC_TO_PREFIX "${TVR_PC_TO_PREFIX}")
foreach(pc TvrKivoMs TvrKivoMsBoard)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${TVR_INSTALL_PKGCONFIGDIR} COMPONENT dev)
endforeach()

# The API reference, when the build has a `docs` target that made it (./run package builds it first).
install(DIRECTORY ${PROJECT_BINARY_DIR}/docs/html/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TVR_PACKAGE_dev}/html
  COMPONENT dev OPTIONAL)

# Every package carries the copyright file and the changelog in its documentation folder.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/debian/changelog ${PROJECT_BINARY_DIR}/debian/changelog.packed
  COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/debian/changelog.packed
  COMMAND ${CMAKE_COMMAND} -E rename ${PROJECT_BINARY_DIR}/debian/changelog.packed.gz
          ${PROJECT_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
foreach(component IN LISTS TVR_COMPONENTS)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TVR_PACKAGE_${component}} COMPONENT ${component})
endforeach()

# The Debian packages: `./run package`, or `cpack -G DEB` in a build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tvrkivoms)
set(CPACK_PACKAGE_VENDOR "Tavrin")
set(CPACK_PACKAGE_CONTACT "TvrKivoMs maintainers <tvrkivoms@example.com>")
set(CPACK_STRIP_FILES ON)
# The packages are installed with the prefix they will have, /usr, below DESTDIR, as the rules expect.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${TVR_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
foreach(component IN LISTS TVR_COMPONENTS)
  string(TOUPPER ${component} c)
  set(CPACK_DEBIAN_${c}_PACKAGE_NAME ${TVR_PACKAGE_${component}})
endforeach()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "7100-series boards and Kivo units: shared library
The TvrKivoMs library gives access to the memory, registers and interrupts of
7100-series boards in the host's bus and of Kivo units reached over UDP or USB,
manages Kivo units and reads their registry and options files.")
set(CPACK_COMPONENT_DEV_DESCRIPTION "7100-series boards and Kivo units: development files
Headers of the TvrKivoMs library and of the board API, the board library
(libTvrKivoMsBoard.a, linked into programs), the CMake package TvrKivoMs with
the targets TvrKivoMs::TvrKivoMs and TvrKivoMs::Board, the pkg-config files
TvrKivoMs.pc and TvrKivoMsBoard.pc, and the API reference.")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "7100-series boards and Kivo units: programs
kivoctl asks Kivo units questions from a shell, kivosim simulates a Kivo unit
on UDP, and sbsclock shows the IRIG-B time of a board or unit and resets its
time tags.")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "7100-series boards and Kivo units: Python 3 package
The tvrkivo package reads and writes the memory of Kivo units, waits for their
interrupts and reads the device registry, over the TvrKivoMs library.")
# Dependencies come from the binaries (dpkg-shlibdeps); between the packages of one build, exact versions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
# The library package's shlibs file (programs built on it depend on it) and the loader cache refreshed by
# dpkg's ldconfig trigger. CPack would call ldconfig from maintainer scripts of its own, which Debian
# replaced by the trigger: the package brings scripts that do nothing.
file(WRITE ${PROJECT_BINARY_DIR}/debian/shlibs
  "libTvrKivoMs ${PROJECT_VERSION_MAJOR} ${TVR_PACKAGE_runtime} (>= ${PROJECT_VERSION})\n")
file(WRITE ${PROJECT_BINARY_DIR}/debian/triggers "activate-noawait ldconfig\n")
file(WRITE ${PROJECT_BINARY_DIR}/debian/postinst "#!/bin/sh\nset -e\n")
file(WRITE ${PROJECT_BINARY_DIR}/debian/postrm "#!/bin/sh\nset -e\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/shlibs ${PROJECT_BINARY_DIR}/debian/triggers
  ${PROJECT_BINARY_DIR}/debian/postinst ${PROJECT_BINARY_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(TVR_RUNTIME_EXACT "${TVR_PACKAGE_runtime} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${TVR_RUNTIME_EXACT}")
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${TVR_RUNTIME_EXACT}")
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${TVR_RUNTIME_EXACT}, python3:any")
include(CPack)
