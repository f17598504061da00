# Shared build rules: one static library per src/ folder, one test executable per label.

add_library(vorlex_options INTERFACE)
# -pthread on every target (glib's flags bring it to most of them anyway), so that all of them
# can share the precompiled headers below.
target_compile_options(vorlex_options INTERFACE -Wall -Wextra -pthread)
target_link_options(vorlex_options INTERFACE -pthread)
if(VORLEX_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC takes the files a batch includes for headers and warns of every test fixture in an
  # anonymous namespace there.
  target_compile_options(vorlex_options INTERFACE -Wno-subobject-linkage)
endif()
target_compile_definitions(vorlex_options INTERFACE QT_NO_KEYWORDS)
if(VORLEX_SANITIZE)
  target_compile_options(vorlex_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vorlex_options INTERFACE -fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Clang 14 cannot emit the function-type check's prologue for a coroutine's split parts
    # ("Cannot represent a difference across sections"); GCC has no such check either.
    target_compile_options(vorlex_options INTERFACE -fno-sanitize=function)
  endif()
endif()

# One precompiled header for every library and one for every test executable, each built once
# and reused: a header set compiled per target cost more than most targets' own sources. A
# target reuses a header only when its flags match, so both carry vorlex_options and Qt's -fPIC.
# The set holds system and library headers only, so editing our own headers rebuilds no header.
set(vorlex_pch_source ${PROJECT_BINARY_DIR}/vorlex_pch.cpp)
file(WRITE ${vorlex_pch_source} "// Holds the shared precompiled header of the libraries.\n")
add_library(vorlex_library_pch OBJECT ${vorlex_pch_source})
target_link_libraries(vorlex_library_pch PRIVATE Qt6::Core QCoro6::Core vorlex_options)
set(vorlex_library_headers
  <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo>
  <QtCore/QObject> <QtCore/QPointer> <QtCore/QString> <QtCore/QStringList> <QtCore/QUuid>
  <QCoro/QCoroTask>
  <algorithm> <cstdint> <functional> <map> <memory> <mutex> <optional> <string> <string_view>
  <vector>)
target_precompile_headers(vorlex_library_pch PRIVATE ${vorlex_library_headers})

# vorlex_add_library(<name> SOURCES ... [DEPS ...] [PCH ...] [OPTIMIZE])
# Builds the static library vorlex_<name>; its headers are included as "<name>/Type.h".
# PCH adds headers beyond the shared set in a precompiled header of the library's own. OPTIMIZE
# compiles it with -O1 in the sanitized build too, for code whose hot loops the tests run
# (a precompiled header of its own as well, since the optimisation level must match).
function(vorlex_add_library name)
  cmake_parse_arguments(ARG "OPTIMIZE" "" "SOURCES;DEPS;PCH" ${ARGN})
  add_library(vorlex_${name} STATIC ${ARG_SOURCES})
  target_include_directories(vorlex_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(vorlex_${name} PUBLIC ${ARG_DEPS} PRIVATE Qt6::Core QCoro6::Core vorlex_options)
  if(ARG_OPTIMIZE AND VORLEX_SANITIZE)
    target_compile_options(vorlex_${name} PRIVATE -O1)
  endif()
  set(extra_headers ${ARG_PCH})
  if(extra_headers)
    list(REMOVE_ITEM extra_headers ${vorlex_library_headers})
  endif()
  if(extra_headers OR (ARG_OPTIMIZE AND VORLEX_SANITIZE))
    target_precompile_headers(vorlex_${name} PRIVATE ${vorlex_library_headers} ${extra_headers})
  else()
    target_precompile_headers(vorlex_${name} REUSE_FROM vorlex_library_pch)
  endif()
endfunction()

set(vorlex_sanitizer_environment "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# vorlex_add_test(<name> LABEL <unit|desktop|dbus|net> SOURCES ... [DEPS ...] [TIMEOUT <s>] [ARGS ...])
# One GoogleTest executable, registered with ctest as one test under its label.
function(vorlex_add_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS;ARGS" ${ARGN})
  add_executable(test_${name} ${ARG_SOURCES})
  target_link_libraries(test_${name} PRIVATE vorlex_test_support ${ARG_DEPS} vorlex_options)
  target_precompile_headers(test_${name} REUSE_FROM vorlex_test_support)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND test_${name} ${ARG_ARGS})
  set_tests_properties(${name} PROPERTIES
    LABELS "${ARG_LABEL}"
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;${vorlex_sanitizer_environment}")
endfunction()

# vorlex_add_test_part(<name> <part> <gtest filter>)
# The tests of <name> that the filter picks, as a ctest test <name>_<part> of their own: a process,
# and so a desktop, of their own (the main registration leaves them out with ARGS).
function(vorlex_add_test_part name part filter)
  add_test(NAME ${name}_${part} COMMAND test_${name} --gtest_filter=${filter})
  get_test_property(${name} LABELS labels)
  get_test_property(${name} TIMEOUT timeout)
  set_tests_properties(${name}_${part} PROPERTIES
    LABELS "${labels}"
    TIMEOUT ${timeout}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;${vorlex_sanitizer_environment}")
endfunction()

# vorlex_add_opengl_pass(<name> <gtest filter>)
# The states of the view test <name> that the filter picks, again as users' machines draw them:
# Qt Quick's OpenGL backend on Mesa's llvmpipe, on an X server of its own (see
# tests/support/TestMain.cpp). It runs after the software pass, whose saved states it compares
# with its own. Under the sanitizers a frame costs several times the software backend's, so
# the filter keeps the tests that save states, not the ones that drive many frames.
function(vorlex_add_opengl_pass name filter)
  set_property(TEST ${name} APPEND PROPERTY FIXTURES_SETUP ${name}_states)
  add_test(NAME ${name}_opengl COMMAND test_${name} --gtest_filter=${filter})
  set_tests_properties(${name}_opengl PROPERTIES
    LABELS desktop
    TIMEOUT 300
    FIXTURES_REQUIRED ${name}_states
    # The software pass looks for our leaks; the Mesa driver unloads itself before the leak
    # check, which then cannot tell its allocations from ours.
    ENVIRONMENT "VORLEX_VIEW_BACKEND=opengl;ASAN_OPTIONS=detect_leaks=0:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()

# qmllint of every QML module runs in the default build; a warning fails it.
add_custom_target(vorlex_qmllint ALL)

# vorlex_add_qml_module(<name> URI <uri> QML_FILES ... [SOURCES ...] [DEPS ...] [QML_DEPENDS ...])
# A library as vorlex_add_library that is also the QML module <uri>: its QML files are compiled
# into it and checked by qmllint in the build, and its QML_ELEMENT types are registered with it.
# The URI follows the folder (src/state/views is Vorlex.State.Views), and the module's own QML
# files import it by that URI to see its C++ types. Link vorlex_<name>plugin where the module is
# loaded: the static plugin imports itself into the executable.
function(vorlex_add_qml_module name)
  cmake_parse_arguments(ARG "" "URI" "SOURCES;QML_FILES;DEPS;QML_DEPENDS" ${ARGN})
  vorlex_add_library(${name} SOURCES ${ARG_SOURCES} DEPS Qt6::Quick ${ARG_DEPS})
  qt_add_qml_module(vorlex_${name}
    URI ${ARG_URI}
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    # The C++ types use QtQuick's value and item types (color, QQuickItem) and the item models.
    # QML_DEPENDS names our own modules whose C++ types this one's properties use.
    DEPENDENCIES QtQuick QtQml.Models ${ARG_QML_DEPENDS}
    QML_FILES ${ARG_QML_FILES}
  )
  if(ARG_QML_FILES)
    add_dependencies(vorlex_qmllint vorlex_${name}_qmllint)
    # qmllint reads the type information of this module and of the modules it imports.
    add_dependencies(vorlex_${name}_qmllint vorlex_${name})
    foreach(dep ${ARG_DEPS})
      if(dep MATCHES "^vorlex_")
        add_dependencies(vorlex_${name}_qmllint ${dep})
      endif()
    endforeach()
  endif()
endfunction()

# vorlex_write_layer_table(<output>)
# Writes each target defined below src/ as "target|folder|direct vorlex_ link libraries", one a
# line, for the layer check (cmake/check-layers.py over cmake/layers.txt).
function(vorlex_write_layer_table output)
  set(lines "")
  set(dirs ${PROJECT_SOURCE_DIR}/src)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${dir})
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "UTILITY")
        continue()
      endif()
      get_target_property(deps ${target} LINK_LIBRARIES)
      if(NOT deps)
        set(deps "")
      endif()
      list(FILTER deps INCLUDE REGEX "^vorlex_")
      string(APPEND lines "${target}|${folder}|${deps}\n")
    endforeach()
  endwhile()
  file(WRITE ${output} "${lines}")
endfunction()
