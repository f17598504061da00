# Shared build rules: one static library per src/ folder, one test executable per label.

add_library(vorlex_options INTERFACE)
target_compile_options(vorlex_options INTERFACE -Wall -Wextra)
target_compile_definitions(vorlex_options INTERFACE QT_NO_KEYWORDS)
if(VORLEX_SANITIZE)
  target_compile_options(vorlex_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vorlex_options INTERFACE -fsanitize=address,undefined)
endif()

# vorlex_add_library(<name> SOURCES ... [DEPS ...] [PCH ...])
# Builds the static library vorlex_<name>; its headers are included as "<name>/Type.h".
function(vorlex_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PCH" ${ARGN})
  add_library(vorlex_${name} STATIC ${ARG_SOURCES})
  target_include_directories(vorlex_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(vorlex_${name} PUBLIC ${ARG_DEPS} PRIVATE vorlex_options)
  set(pch <QtCore/QObject> <QtCore/QString> <QtCore/QDateTime> <vector> <string> <memory> <functional>)
  target_precompile_headers(vorlex_${name} PRIVATE ${pch} ${ARG_PCH})
endfunction()

# vorlex_add_test(<name> LABEL <unit|desktop|dbus|net> SOURCES ... [DEPS ...])
# One GoogleTest executable, registered with ctest as one test under its label.
function(vorlex_add_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(test_${name} ${ARG_SOURCES})
  target_link_libraries(test_${name} PRIVATE vorlex_test_support ${ARG_DEPS} vorlex_options)
  target_precompile_headers(test_${name} REUSE_FROM vorlex_test_support)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND test_${name})
  set_tests_properties(${name} PROPERTIES
    LABELS "${ARG_LABEL}"
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()
