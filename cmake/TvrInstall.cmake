# Installing the library the way applications build against it: the public headers under
# include/TvrKivoMs/, libTvrKivoMs.so with its soname, the programs, a CMake package with the imported
# target TvrKivoMs::TvrKivoMs, and a pkg-config file. CPack makes the Debian package from the same rules.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TVR_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/TvrKivoMs)
set(TVR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/TvrKivoMs)
set(TVR_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(GLOB TVR_PUBLIC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h)

install(TARGETS TvrKivoMs EXPORT TvrKivoMsTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${TVR_INSTALL_INCLUDEDIR})
install(FILES ${TVR_PUBLIC_HEADERS} DESTINATION ${TVR_INSTALL_INCLUDEDIR})

# The programs find the library beside them whatever the prefix (cmake --install --prefix, the package).
foreach(program sbsclock kivosim kivoctl)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The Python package, where Debian's python3 looks for packages under the prefix. It finds the library
# through the path from its own folder to the installed library, written beside it at install time.
set(TVR_INSTALL_PYTHONDIR lib/python3/dist-packages CACHE STRING "where the tvrkivo Python package is installed")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/tvrkivo DESTINATION ${TVR_INSTALL_PYTHONDIR}
  FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
file(RELATIVE_PATH TVR_PYTHON_TO_LIBRARY /prefix/${TVR_INSTALL_PYTHONDIR}/tvrkivo
     /prefix/${CMAKE_INSTALL_LIBDIR}/libTvrKivoMs.so.${PROJECT_VERSION_MAJOR})
file(WRITE ${PROJECT_BINARY_DIR}/python/_installed.py
  "\"\"\"Written by the install: where the installed library lies, from this folder.\"\"\"\n"
  "LIBRARY_FROM_PACKAGE = \"${TVR_PYTHON_TO_LIBRARY}\"\n")
install(FILES ${PROJECT_BINARY_DIR}/python/_installed.py DESTINATION ${TVR_INSTALL_PYTHONDIR}/tvrkivo)

install(EXPORT TvrKivoMsTargets NAMESPACE TvrKivoMs:: DESTINATION ${TVR_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TvrKivoMsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TvrKivoMsConfig.cmake INSTALL_DESTINATION ${TVR_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TvrKivoMsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TvrKivoMsConfig.cmake ${PROJECT_BINARY_DIR}/TvrKivoMsConfigVersion.cmake
  DESTINATION ${TVR_INSTALL_CMAKEDIR})

# The .pc file finds its prefix from where it lies, so that the tree can be installed anywhere.
file(RELATIVE_PATH TVR_PC_TO_PREFIX /prefix/${TVR_INSTALL_PKGCONFIGDIR} /prefix)
string(REGEX REPLACE "/$" "" TVR_PC_TO_PREFIX "${TVR_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/TvrKivoMs.pc.in ${PROJECT_BINARY_DIR}/TvrKivoMs.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/TvrKivoMs.pc DESTINATION ${TVR_INSTALL_PKGCONFIGDIR})

# The Debian package: `./run package`, or `cpack -G DEB` in a build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tvrkivoms)
set(CPACK_PACKAGE_VENDOR "Tavrin")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "7100-series boards and Kivo units: the TvrKivoMs library, its headers, sbsclock and kivosim")
set(CPACK_PACKAGE_CONTACT "TvrKivoMs maintainers <tvrkivoms@localhost>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# Dependencies come from the binaries (dpkg-shlibdeps); the library itself is inside the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
include(CPack)
