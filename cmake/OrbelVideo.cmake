# The layers, lowest first. Each folder of src/ that has sources becomes one static
# library ov_<folder> that links every lower layer; a lower layer never includes a higher one
# (scripts/check-layers.sh reads both lines below and checks every include of src/).
set(OV_LAYERS platform Tessakit foundation backend capture upload app recording_ui library templates pickers)
# Above every layer: the composition root, the executable's main and what it puts together.
set(OV_COMPOSITION_ROOT main)


# In a unity build, the files that include Xlib's headers come last in their target: Xlib
# defines macros under common words (None, Status, Expose, Bool, Success) that would reach every
# later file of the same batch, Qt's headers among them. After them come only files that expect
# those macros.
function(ov_xlib_last var)
  set(plain "")
  set(xlib "")
  foreach(s IN LISTS ${var})
    set(hit "")
    if(s MATCHES "\\.cpp$")
      file(STRINGS ${s} hit REGEX "^#include <X11/" LIMIT_COUNT 1)
    endif()
    if(hit)
      list(APPEND xlib ${s})
    else()
      list(APPEND plain ${s})
    endif()
  endforeach()
  set(${var} ${plain} ${xlib} PARENT_SCOPE)
endfunction()

function(ov_add_layer name)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  ov_xlib_last(srcs)
  set(has_cpp FALSE)
  foreach(s IN LISTS srcs)
    if(s MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(NOT has_cpp)
    return()
  endif()
  if(OV_SHARED_LAYERS)
    add_library(ov_${name} SHARED ${srcs})
    # No per-library export macro: the layers share one precompiled header, which needs the same
    # definitions everywhere.
    set_target_properties(ov_${name} PROPERTIES DEFINE_SYMBOL "")
  else()
    add_library(ov_${name} STATIC ${srcs})
  endif()
  ov_autogen_follows_files(ov_${name} "${srcs}")
  target_include_directories(ov_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(ov_${name} PUBLIC ${OV_LIBRARIES})
  ov_precompile(ov_${name} ov_platform Application.h)
  set(OV_LIBRARIES ${OV_LIBRARIES} ov_${name} PARENT_SCOPE)
endfunction()

# The highest layer the given files include ("<layer>/..."), in `var`: the name of its library,
# empty when they include none. A test support header they include ("support/...") counts with
# what it includes. Every layer links the layers below it, so linking this one library links all
# a test needs: a test of a lower layer then neither waits for the layers above its own to be
# compiled nor loads them at every start (the ThreadSanitizer build compiles only the layers its
# tests reach).
function(ov_highest_layer var)
  set(best -1)
  set(seen "")
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue f)
    if(NOT f MATCHES "\\.(cpp|h)$" OR f IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${f})
    file(STRINGS ${f} lines REGEX "^#include \"[A-Za-z_]+/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^#include \"([A-Za-z_]+)/([^\"]*)\".*" "\\1;\\2" parts "${line}")
      list(GET parts 0 dir)
      list(GET parts 1 rest)
      list(FIND OV_LAYERS ${dir} i)
      if(i GREATER best AND TARGET ov_${dir})
        set(best ${i})
      elseif(dir STREQUAL "support" AND EXISTS ${CMAKE_SOURCE_DIR}/tests/support/${rest})
        list(APPEND queue ${CMAKE_SOURCE_DIR}/tests/support/${rest})
      endif()
    endforeach()
  endwhile()
  if(best LESS 0)
    set(${var} "" PARENT_SCOPE)
  else()
    list(GET OV_LAYERS ${best} layer)
    set(${var} ov_${layer} PARENT_SCOPE)
  endif()
endfunction()

# Every library and test executable starts from a precompiled header of the standard, Qt, JSON
# (and for tests GoogleTest) headers most of its files include: compiled once by `owner` and
# reused by the others, which share its compile options.
# The header is found through a search path relative to the build folder (where the compiler
# runs), not named by its absolute path: the compiled header records the path it read, and the
# compiler cache hashes the compiled header, so a checkout's path there would make every object
# miss the cache in any other checkout (a fresh clone in CI).
function(ov_precompile target owner header)
  file(RELATIVE_PATH pch_dir ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}/cmake/pch)
  # A test's file of meta-object code goes without: the tests include what they need of it, so
  # the file is empty, and loading the tests' precompiled header made each of those empty
  # compiles take three seconds of CPU (a layer's holds real code, which the header speeds up).
  if(owner STREQUAL "ov_test_support")
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  target_compile_options(${target} PRIVATE "-iquote${pch_dir}")
  # Clang records the headers' times in a precompiled header and refuses it when a header is
  # newer: a compiled header the cache made for another checkout would always be refused.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
  if(target STREQUAL owner)
    target_precompile_headers(${target} PRIVATE "\"${header}\"")
  else()
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endif()
endfunction()

# Meta-object code is generated again whenever the target's file list changes. The globs pick
# up a header that a merge or a new screen adds, but the code generator's record of its inputs
# does not, and an incremental build would compile the new class and then fail to link for want
# of its meta-object code ("undefined reference to vtable"). Removing the generator's stamp makes
# the build run it again.
function(ov_autogen_follows_files target files)
  list(SORT files)
  string(JOIN "\n" content ${files})
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_files.txt)
  set(previous "")
  if(EXISTS ${list_file})
    file(READ ${list_file} previous)
  endif()
  if(NOT previous STREQUAL content)
    file(WRITE ${list_file} "${content}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

# The start of a loop, in a script run once CTest has discovered the tests of `target`, over the
# tests named `entry` (in the variable t): the test of that name, or with a final "*" every test
# whose name begins so (the cases of a parameterised test). The loop ends with ${ov_end}.
set(ov_end "  endif()\nendforeach()\n")
function(ov_tests_named out target entry)
  if(entry MATCHES "\\*$")
    string(REGEX REPLACE "\\*$" "" prefix "${entry}")
    set(${out} "foreach(t IN LISTS ${target}_TESTS)\n  string(FIND \"\${t}\" [==[${prefix}]==] at)\n  if(at EQUAL 0)\n" PARENT_SCOPE)
  else()
    set(${out} "foreach(t IN LISTS ${target}_TESTS)\n  if(t STREQUAL [==[${entry}]==])\n" PARENT_SCOPE)
  endif()
endfunction()

# ov_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [SLOW <test> ...] [ALONE <test> ...]
#              [FIRST <test> ...] [X11INPUT <test> ...] [PICTURES <test> ...])
# One GoogleTest executable; every test case becomes its own CTest test. The tests named in
# SLOW ("Suite.Test") get the label "slow" too, so `ctest -LE slow` is the quick loop. The tests
# named in ALONE run while nothing else does: those that count what a real clock delivers (frames
# a second) and those that stop the tests' compositor. The tests named in FIRST start before all
# others and run beside them: the user's road, minutes long, most of them spent waiting on the
# application (a quarter of two cores busy); as an "x11" test it holds the input lock, so no
# other test types, clicks, grabs keys or changes the desktop's default microphone meanwhile.
# The tests named in X11INPUT take the "x11" tests' input lock without being "x11" tests: they
# launch the application itself, which grabs its hot keys on the tests' X server, so keys an
# "x11" test types would reach it (and its grabs would take them from the test), or they record
# the desktop's default microphone, which the road changes for one of its steps.
# The tests named in PICTURES are picture makers, not checks: they assert nothing, write pictures
# for people to look at under OV_SCREENSHOTS=1 and are skipped without it; they carry the label
# "pictures" (`OV_SCREENSHOTS=1 ctest -L pictures` makes them all, `-LE pictures` leaves them out).
# A SLOW, ALONE, X11INPUT or PICTURES name ending in "*" stands for every test whose name begins so
# (the cases of a parameterised test, or a whole suite).
function(ov_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;SLOW;ALONE;FIRST;X11INPUT;PICTURES" ${ARGN})
  ov_xlib_last(T_SOURCES)
  add_executable(${name} ${T_SOURCES})
  ov_autogen_follows_files(${name} "${T_SOURCES}")
  # The layers the test's files include, through the highest of them (the support library
  # brings those it needs itself).
  ov_highest_layer(layer ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ov_test_support ${layer} ${T_LIBS} GTest::gmock)
  ov_precompile(${name} ov_test_support Tests.h)
  set(props TIMEOUT 600)
  # "x11": windows on the tests' X server through Qt's own X11 platform, driven with real input
  # (xdotool); such tests run one at a time, as they share the pointer and the focus.
  if("x11" IN_LIST T_LABELS)
    list(APPEND props ENVIRONMENT "QT_QPA_PLATFORM=xcb" RESOURCE_LOCK x11-input)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
  # The labels are set once the tests are discovered: a list of labels cannot pass through the
  # discovery's name-value pairs (it would split them and shift every later property), and the
  # test names are only known when CTest runs the discovery.
  if(T_LABELS OR T_SLOW OR T_ALONE OR T_FIRST OR T_X11INPUT OR T_PICTURES)
    set(script "")
    if(T_LABELS)
      string(APPEND script
        "foreach(t IN LISTS ${name}_TESTS)\n  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${T_LABELS}\")\nendforeach()\n")
    endif()
    set(slow_labels ${T_LABELS} slow)
    foreach(t IN LISTS T_SLOW)
      ov_tests_named(each "${name}" "${t}")
      string(APPEND script "${each}  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${slow_labels}\")\n${ov_end}")
    endforeach()
    set(picture_labels ${T_LABELS} pictures)
    foreach(t IN LISTS T_PICTURES)
      ov_tests_named(each "${name}" "${t}")
      string(APPEND script "${each}  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${picture_labels}\")\n${ov_end}")
    endforeach()
    foreach(t IN LISTS T_ALONE)
      ov_tests_named(each "${name}" "${t}")
      string(APPEND script "${each}  set_tests_properties(\"\${t}\" PROPERTIES RUN_SERIAL TRUE)\n${ov_end}")
    endforeach()
    # CTest starts the tests of the highest cost first (its record of earlier runs' times; a
    # fresh build has none).
    foreach(t IN LISTS T_FIRST)
      ov_tests_named(each "${name}" "${t}")
      string(APPEND script "${each}  set_tests_properties(\"\${t}\" PROPERTIES COST 100000)\n${ov_end}")
    endforeach()
    foreach(t IN LISTS T_X11INPUT)
      ov_tests_named(each "${name}" "${t}")
      string(APPEND script "${each}  set_tests_properties(\"\${t}\" PROPERTIES RESOURCE_LOCK x11-input)\n${ov_end}")
    endforeach()
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_file} "${script}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endif()
  if("tsan" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY OV_TSAN_TARGETS ${name})
  endif()
endfunction()
