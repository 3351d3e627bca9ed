# corvane_add_tests(LINK <libs...> [LABELS <labels...>] [OWN_PROCESSES <tst_names...>])
# Turns every tst_*.cpp in the calling folder into one Qt Test executable and
# registers it with CTest. Each run goes through tests/runtest.sh, which gives
# it a fresh HOME and XDG_CONFIG_HOME, the offscreen platform and, when
# possible, a private loopback-only network of its own (so fixed ports of
# parallel tests never meet). The tests named in OWN_PROCESSES run as the
# first process of a process namespace of their own, so programs they start
# and search for by name never meet another test's.
set(CORVANE_TEST_RUNNER ${CMAKE_SOURCE_DIR}/tests/runtest.sh)

function(corvane_add_tests)
    cmake_parse_arguments(ARG "" "" "LINK;LABELS;EXTRA_SOURCES;OWN_PROCESSES" ${ARGN})
    file(RELATIVE_PATH area ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" area "${area}")
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    foreach(src IN LISTS tests)
        get_filename_component(name ${src} NAME_WE)
        set(target ${area}_${name})
        add_executable(${target} ${src} ${ARG_EXTRA_SOURCES})
        target_link_libraries(${target} PRIVATE Qt6::Test ${ARG_LINK})
        # Test code is compiled for build speed; the libraries it links keep
        # the build type's optimisation.
        target_compile_options(${target} PRIVATE -O0)
        target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/testlib)
        add_test(NAME ${target} COMMAND ${CORVANE_TEST_RUNNER} $<TARGET_FILE:${target}>)
        set_tests_properties(${target} PROPERTIES TIMEOUT 300 LABELS "${area};${ARG_LABELS}")
        if(name IN_LIST ARG_OWN_PROCESSES)
            set_tests_properties(${target} PROPERTIES ENVIRONMENT CORVANE_OWN_PROCESSES=1)
        endif()
    endforeach()
endfunction()
