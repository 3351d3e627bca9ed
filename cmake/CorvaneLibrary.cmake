# corvane_add_library(<target> ALIAS <Corvane::Name> [LINK <libs...>])
# Builds every .cpp/.h in the calling folder into one static library, so adding
# a class never needs a CMake edit.
function(corvane_add_library target)
    cmake_parse_arguments(ARG "" "ALIAS" "LINK" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    # A program's entry point is never part of its folder's library.
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    if(ARG_ALIAS)
        set(alias ${ARG_ALIAS})
    endif()
    if(NOT sources)
        # A folder that has no code yet still gives a target to link against.
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
        target_link_libraries(${target} INTERFACE ${ARG_LINK})
    else()
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
        target_link_libraries(${target} PUBLIC ${ARG_LINK})
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        # With Ninja, moc reruns only when a file it already knew changed, or
        # a list file of this folder did; a header added to an existing build
        # was never moc'ed. A list file naming the sources, rewritten only when
        # the glob changes, makes a new file rerun it.
        file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.cmake
            CONTENT "# Sources of ${target}: ${sources}\n")
        include(${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.cmake)
    endif()
    if(alias)
        add_library(${alias} ALIAS ${target})
    endif()
endfunction()
