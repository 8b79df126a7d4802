# Shared build settings and helpers for every target of the project.

option(PEXLO_WERROR "Treat warnings in the project's own code as errors" OFF)

set(PEXLO_WINE_IDL_DIR  "/usr/include/wine/wine/windows" CACHE PATH "Folder of Wine's Windows .idl files")
set(PEXLO_WINE_TLB_DIR  "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows" CACHE PATH "Folder holding stdole2.tlb")
set(PEXLO_RAPIDJSON_DIR "/usr/include/rapidjson" CACHE PATH "RapidJSON header folder")
set(PEXLO_BOOST_DIR     "/usr/include/boost" CACHE PATH "Boost header folder (Boost.Regex is used header-only)")

set(PEXLO_SYSTEM_LIBS uuid ole32 oleaut32 shlwapi shell32 version advapi32 bcrypt)

# RapidJSON through a private include folder: the system include root would put glibc's
# headers ahead of MinGW's.
set(PEXLO_PRIVATE_INCLUDE "${CMAKE_BINARY_DIR}/private-include")
file(MAKE_DIRECTORY "${PEXLO_PRIVATE_INCLUDE}")
if(NOT EXISTS "${PEXLO_PRIVATE_INCLUDE}/rapidjson")
  file(CREATE_LINK "${PEXLO_RAPIDJSON_DIR}" "${PEXLO_PRIVATE_INCLUDE}/rapidjson" SYMBOLIC)
endif()
add_library(rapidjson INTERFACE)
target_include_directories(rapidjson SYSTEM INTERFACE "${PEXLO_PRIVATE_INCLUDE}")

# Boost.Regex, header-only, for matching outside names against subscription patterns: its
# matcher keeps its backtracking state on the heap and gives up on an over-complex match,
# where std::regex recurses once per character and overflows the stack on a long name. Its
# own private folder, for the same reason as RapidJSON's.
set(PEXLO_BOOST_INCLUDE "${CMAKE_BINARY_DIR}/private-include-boost")
file(MAKE_DIRECTORY "${PEXLO_BOOST_INCLUDE}")
if(NOT EXISTS "${PEXLO_BOOST_INCLUDE}/boost")
  file(CREATE_LINK "${PEXLO_BOOST_DIR}" "${PEXLO_BOOST_INCLUDE}/boost" SYMBOLIC)
endif()
add_library(boost_regex INTERFACE)
target_include_directories(boost_regex SYSTEM INTERFACE "${PEXLO_BOOST_INCLUDE}")

# Flags for the project's own code (third-party targets keep theirs).
add_library(pexlo_options INTERFACE)
target_compile_features(pexlo_options INTERFACE cxx_std_17)
target_compile_definitions(pexlo_options INTERFACE
  UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
target_compile_options(pexlo_options INTERFACE -Wall -Wextra $<$<BOOL:${PEXLO_WERROR}>:-Werror>)
target_link_options(pexlo_options INTERFACE -static -static-libgcc -static-libstdc++)

# pexlo_add_idl(<target> <idl> [TLB])
# Runs widl on an IDL file; the generated header (and type library with TLB) land in the
# target's binary folder, which is added to its include path.
function(pexlo_add_idl target idl)
  cmake_parse_arguments(ARG "TLB" "" "" ${ARGN})
  get_filename_component(name "${idl}" NAME_WE)
  get_filename_component(idl_abs "${idl}" ABSOLUTE)
  get_filename_component(idl_dir "${idl_abs}" DIRECTORY)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/idl")
  file(MAKE_DIRECTORY "${out_dir}")
  set(outputs "${out_dir}/${name}.h" "${out_dir}/${name}_i.c")
  set(cmd ${PEXLO_WIDL} --win64 -I "${PEXLO_WINE_IDL_DIR}" -I "${idl_dir}" -L "${PEXLO_WINE_TLB_DIR}"
          -h -H "${out_dir}/${name}.h" -u -U "${out_dir}/${name}_i.c")
  if(ARG_TLB)
    list(APPEND outputs "${out_dir}/${name}.tlb")
    list(APPEND cmd -t -T "${out_dir}/${name}.tlb")
  endif()
  add_custom_command(OUTPUT ${outputs} COMMAND ${cmd} "${idl_abs}" DEPENDS "${idl_abs}"
                     COMMENT "widl ${name}.idl" VERBATIM)
  target_sources(${target} PRIVATE ${outputs})
  target_include_directories(${target} PUBLIC "${out_dir}")
endfunction()

# pexlo_add_test(<name> SOURCES ... [LIBS ...] [LOCK <resource>...] [TIMEOUT s])
# One test executable, run under Wine by ctest as one test. It links the harness's crash filter
# (tests/harness), so a crash on any of its threads fails the test.
function(pexlo_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LOCK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE pexlo_options crash_exit GTest::gmock ${ARG_LIBS} ${PEXLO_SYSTEM_LIBS})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_LOCK}")
  endif()
endfunction()

# pexlo_add_jscript_test(<name> SCRIPT <file.js> [EXPECT <text>...] [LOCK <resource>...] [TIMEOUT s])
# Runs a script through Wine's cscript against the servers registered in the build tree's
# prefix (tests/jscript's JScriptRunner). It passes when the script exits with 0, prints a line
# "PASS" and no line starting with "FAIL", and its output holds every EXPECT text. JScript
# objects refuse names they do not have, so a script's result objects declare every property
# the server sets (var r = {successful: null, errorMessage: null}).
function(pexlo_add_jscript_test name)
  cmake_parse_arguments(ARG "" "SCRIPT;TIMEOUT" "EXPECT;LOCK" ${ARGN})
  get_filename_component(script "${ARG_SCRIPT}" ABSOLUTE)
  add_test(NAME ${name} COMMAND JScriptRunner "${script}" ${ARG_EXPECT})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 180)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_LOCK}")
  endif()
endfunction()

# pexlo_link_crash_exit(<target>...)
# For programs the tests start (stand-ins, hosts, runners): links the harness's crash filter
# when the tests are part of the build, so a crash ends the program with a failure code.
function(pexlo_link_crash_exit)
  foreach(target IN LISTS ARGN)
    target_link_libraries(${target} PRIVATE $<TARGET_NAME_IF_EXISTS:crash_exit>)
  endforeach()
endfunction()
