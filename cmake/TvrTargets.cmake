# Helpers that keep every subsystem folder's CMakeLists.txt to a line or two.

# The layers, bottom to top, written here only: the top CMakeLists.txt adds the folders of src/ in this
# order. A subsystem uses only those before it in this list; the shared library TvrKivoMs sits above
# every library subsystem and below the board side.
set(TVR_LAYERS common diag config protocol usbdriver transport bridge kivo TvrKivoMs board)

# The layer of a target (tvr_<layer>, or TvrKivoMs) as its index in TVR_LAYERS; -1 for targets outside
# the layers (system and external libraries).
function(tvr_layer_index target out)
  string(REGEX REPLACE "^tvr_" "" layer "${target}")
  list(FIND TVR_LAYERS "${layer}" index)
  set(${out} ${index} PARENT_SCOPE)
endfunction()

# Stops configuring when <name> links a layer at or above its own.
function(tvr_check_layer name deps)
  tvr_layer_index(${name} own)
  if(own LESS 0)
    message(FATAL_ERROR "Subsystem '${name}' is not a layer: add it to TVR_LAYERS in cmake/TvrTargets.cmake")
  endif()
  foreach(dep IN LISTS deps)
    tvr_layer_index(${dep} index)
    if(index GREATER_EQUAL own)
      message(FATAL_ERROR "Subsystem '${name}' links '${dep}', which is not below it. Layers, bottom to top: "
                          "${TVR_LAYERS}")
    endif()
  endforeach()
endfunction()

# tvr_subsystem(<name> [BOARD] [DEPS <targets>...])
#   Static library tvr_<name> from every .cpp under the calling folder. Library subsystems are also
#   linked whole into the shared library TvrKivoMs; BOARD ones (the board API and kernel layer) are not:
#   they go into the programs that use them. Every DEPS target must be of a layer below <name>.
function(tvr_subsystem name)
  cmake_parse_arguments(A "BOARD" "" "DEPS" ${ARGN})
  tvr_check_layer(${name} "${A_DEPS}")
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(tvr_${name} STATIC ${srcs})
  target_include_directories(tvr_${name}
    PUBLIC ${PROJECT_SOURCE_DIR}/include
    PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tvr_${name} PUBLIC ${A_DEPS} Threads::Threads)
  if(NOT A_BOARD)
    set_property(GLOBAL APPEND PROPERTY TVR_LIBRARY_PARTS tvr_${name})
  endif()
endfunction()

# tvr_library_link(<libs>...): external libraries the shared library needs (libusb, ...).
function(tvr_library_link)
  set_property(GLOBAL APPEND PROPERTY TVR_LIBRARY_EXTERNAL ${ARGN})
endfunction()

# The shared library: every library subsystem archive, whole, so that each exported name is kept.
# Before it is made, every archive's link lines (its DEPS and any target_link_libraries added later) are
# checked against the layers once more.
function(tvr_shared_library)
  get_property(parts GLOBAL PROPERTY TVR_LIBRARY_PARTS)
  foreach(p IN LISTS parts)
    get_target_property(links ${p} INTERFACE_LINK_LIBRARIES)
    if(links)
      tvr_check_layer(${p} "${links}")
    endif()
  endforeach()
  get_property(external GLOBAL PROPERTY TVR_LIBRARY_EXTERNAL)
  add_library(TvrKivoMs SHARED ${PROJECT_SOURCE_DIR}/src/library_image.cpp)
  set_target_properties(TvrKivoMs PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(TvrKivoMs PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
  set(archives "")
  foreach(p IN LISTS parts)
    list(APPEND archives $<TARGET_FILE:${p}>)
  endforeach()
  add_dependencies(TvrKivoMs ${parts})
  target_link_libraries(TvrKivoMs PRIVATE
    -Wl,--whole-archive ${archives} -Wl,--no-whole-archive
    ${external} Threads::Threads)
  # No name may stay undefined: what the library needs from its program it looks up at run time, so it
  # loads with RTLD_NOW anywhere. Clang's sanitizer runtimes live in the program, not in the library.
  if(TVR_SANITIZE STREQUAL "" OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_link_options(TvrKivoMs PRIVATE LINKER:--no-undefined)
  endif()
endfunction()

# Test sources carry line tables only (-g1): all a failing test's backtrace and a sanitizer's report need,
# and generating full debug information took about 40 % of a test source's compile time. The library, the
# simulators and the programs keep theirs.
function(tvr_test_compile_options target)
  if(CMAKE_BUILD_TYPE MATCHES "Deb")
    target_compile_options(${target} PRIVATE -g1)
  endif()
endfunction()

# The test sources of a target, eight to a translation unit: most of a test source's compile time is
# GoogleTest's and gmock's inline code, generated again in every unit (a precompiled header saves the
# parsing only). Names local to a test file must therefore differ from those of its folder's other
# files. The batch files include their sources by paths relative to the checkout, so that two clones of
# one commit share their compiler-cache entries. Sources listed in ALONE are compiled by themselves.
function(tvr_test_batches target out)
  cmake_parse_arguments(A "" "" "SOURCES;ALONE" ${ARGN})
  set(result "")
  set(batch "")
  set(count 0)
  set(index 0)
  foreach(src IN LISTS A_SOURCES)
    get_filename_component(name ${src} NAME)
    if(name IN_LIST A_ALONE)
      list(APPEND result ${src})
      continue()
    endif()
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${src})
    string(APPEND batch "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    if(count EQUAL 8)
      set(file ${CMAKE_CURRENT_BINARY_DIR}/batches/${target}_${index}.cpp)
      file(CONFIGURE OUTPUT ${file} CONTENT "${batch}")
      list(APPEND result ${file})
      math(EXPR index "${index} + 1")
      set(batch "")
      set(count 0)
    endif()
  endforeach()
  if(count GREATER 0)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/batches/${target}_${index}.cpp)
    file(CONFIGURE OUTPUT ${file} CONTENT "${batch}")
    list(APPEND result ${file})
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# tvr_test(<name> LIBS <targets>... [SOURCES <files>...] [ALONE <file names>...]
#          [PROPERTIES <test properties>...] [HEAVY <gtest filter>] [TIMED <gtest filter>]
#          [EMULATOR <command>...]): one GoogleTest
# executable from the given sources, or else from the calling folder's .cpp files. Every test case runs in
# a process of its own (gtest_discover_tests), so process-wide tables start clean. The cases HEAVY matches
# (long runs over real sockets) carry the label heavy and a longer time-out, and start first (COST orders
# CTest's queue until it has timed the tests). The cases TIMED matches
# measure time themselves (how soon something ends, how far a clock moved): they carry the label timed and
# run alone, since CTest runs several tests per core. EMULATOR runs the executable, for listing and for
# every case, under a command (a preload wrapper).
function(tvr_test name)
  cmake_parse_arguments(A "" "HEAVY;TIMED" "LIBS;SOURCES;ALONE;PROPERTIES;EMULATOR" ${ARGN})
  if(A_SOURCES)
    list(TRANSFORM A_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
    set(srcs ${A_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  tvr_test_batches(test_${name} batches SOURCES ${srcs} ALONE ${A_ALONE})
  add_executable(test_${name} ${batches})
  # Shared fixtures come as "support/<name>.h" through tvr_test_support; a folder's own headers by their
  # bare names. The checkout's root is where the batches find their sources ("tests/<folder>/<file>").
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_link_libraries(test_${name} PRIVATE ${A_LIBS} tvr_test_support GTest::gtest_main GTest::gmock Threads::Threads)
  tvr_test_compile_options(test_${name})
  if(A_EMULATOR)
    set_property(TARGET test_${name} PROPERTY CROSSCOMPILING_EMULATOR ${A_EMULATOR})
  endif()
  # NO_PRETTY_VALUES: CTest names carry the parameter index, never printed bytes of a parameter record.
  set(discover DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 NO_PRETTY_VALUES)
  set(others "")
  if(A_HEAVY)
    gtest_discover_tests(test_${name} ${discover} TEST_FILTER "${A_HEAVY}"
      PROPERTIES TIMEOUT 300 LABELS heavy COST 30 ${A_PROPERTIES})
    list(APPEND others ${A_HEAVY})
  endif()
  if(A_TIMED)
    gtest_discover_tests(test_${name} ${discover} TEST_FILTER "${A_TIMED}"
      PROPERTIES TIMEOUT 120 LABELS timed RUN_SERIAL TRUE ${A_PROPERTIES})
    list(APPEND others ${A_TIMED})
  endif()
  if(others)
    list(JOIN others ":" others)
    gtest_discover_tests(test_${name} ${discover} TEST_FILTER "-${others}" PROPERTIES TIMEOUT 120 ${A_PROPERTIES})
  else()
    gtest_discover_tests(test_${name} ${discover} PROPERTIES TIMEOUT 120 ${A_PROPERTIES})
  endif()
endfunction()

# tvr_test_paths(<name> <constant> <value> ...): the paths test_<name> runs with (build outputs, the
# checkout), as constants of support/build_paths.h defined in a source written into the build tree.
# Given as compile definitions they would make every test source of the folder differ between clones.
function(tvr_test_paths name)
  set(content "// Written by the build: where this build put what test_${name} runs.\n")
  string(APPEND content "#include \"support/build_paths.h\"\n\nnamespace tvr::test::build {\n\n")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs constant value)
    string(APPEND content "const char* const ${constant} = \"${value}\";\n")
  endwhile()
  string(APPEND content "\n}  // namespace tvr::test::build\n")
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_paths.cpp CONTENT "${content}")
  target_sources(test_${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_paths.cpp)
endfunction()

# tvr_add_subfolders(): add_subdirectory for every folder below the calling one that has a CMakeLists.txt.
function(tvr_add_subfolders)
  file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
