# One static library per folder of the source tree, so that the folders that
# show the architecture are also the units that depend on each other. A
# library names the libraries below it that it uses (DEPENDS); nothing else is
# linked, and scripts/check-layers.py (a test) refuses an include of a file
# whose library is not among them, so a lower layer cannot include a higher
# one.
#
# marovane_add_library(<target> FOLDER <folder below the source root>
#                      JUCE core|plugin [RECURSE] [DEPENDS <targets>...])
#
# The sources are the folder's files; with RECURSE also those of its
# subfolders (a layer whose parts are not libraries of their own).
#
# JUCE core: compiled against the GUI-less JUCE headers; whoever links the
#   library supplies one JUCE build (marovane_juce_core for the engine's tests,
#   the plug-in's own for the plug-in).
# JUCE plugin: compiled against the plug-in's JUCE headers and definitions;
#   its JUCE code lives in the plug-in's shared-code library "Marovane".
#
# Includes are written from the source root ("engine/theory/Scales.h").

include(Warnings)

# The include folders of the plug-in's JUCE build, as system folders (JUCE's
# headers are not ours to keep free of warnings), without the source root,
# which stays an ordinary include folder of each library.
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" MAROVANE_SOURCE_ROOT_REGEX "${PROJECT_SOURCE_DIR}")
set(MAROVANE_PLUGIN_JUCE_INCLUDES
    "$<FILTER:$<TARGET_PROPERTY:Marovane,INCLUDE_DIRECTORIES>,EXCLUDE,^${MAROVANE_SOURCE_ROOT_REGEX}/?$>")

function(marovane_add_library target)
    cmake_parse_arguments(ARG "RECURSE" "FOLDER;JUCE" "DEPENDS" ${ARGN})
    set(glob GLOB)
    if(ARG_RECURSE)
        set(glob GLOB_RECURSE)
    endif()
    file(${glob} sources CONFIGURE_DEPENDS
        "${PROJECT_SOURCE_DIR}/${ARG_FOLDER}/*.cpp"
        "${PROJECT_SOURCE_DIR}/${ARG_FOLDER}/*.h")

    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")

    if(ARG_JUCE STREQUAL "core")
        target_include_directories(${target} SYSTEM PRIVATE
            $<TARGET_PROPERTY:marovane_juce_core,INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${target} PRIVATE
            $<TARGET_PROPERTY:marovane_juce_core,INTERFACE_COMPILE_DEFINITIONS>)
    elseif(ARG_JUCE STREQUAL "plugin")
        target_include_directories(${target} SYSTEM PRIVATE ${MAROVANE_PLUGIN_JUCE_INCLUDES})
        target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Marovane,COMPILE_DEFINITIONS>)
        # The JUCE code the library calls lives in the plug-in's shared-code
        # library; naming it here lets the linker go back to it afterwards.
        target_link_libraries(${target} INTERFACE $<LINK_ONLY:Marovane>)
    else()
        message(FATAL_ERROR "marovane_add_library(${target}): JUCE must be core or plugin")
    endif()

    marovane_add_warnings(${target})
    if(ARG_DEPENDS)
        target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
    endif()
    marovane_register_library(${target} "${ARG_FOLDER}" ${ARG_RECURSE})
endfunction()

# Records a library and the folder its sources come from, for the layer check.
function(marovane_register_library target folder recurse)
    if(recurse)
        set(recurse 1)
    else()
        set(recurse 0)
    endif()
    set_property(TARGET ${target} PROPERTY MAROVANE_FOLDER "${folder}")
    set_property(TARGET ${target} PROPERTY MAROVANE_RECURSE "${recurse}")
    set_property(GLOBAL APPEND PROPERTY MAROVANE_LIBRARIES ${target})
endfunction()

# Writes <build>/layers.json: every library's folder and the libraries it
# links directly, which tools/layers/check_layers.py compares with the
# includes of its sources. Call once, after every library exists.
function(marovane_write_layer_graph)
    get_property(libraries GLOBAL PROPERTY MAROVANE_LIBRARIES)
    set(entries "")
    foreach(target IN LISTS libraries)
        get_target_property(folder ${target} MAROVANE_FOLDER)
        get_target_property(recurse ${target} MAROVANE_RECURSE)
        get_target_property(links ${target} LINK_LIBRARIES)
        get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
        set(deps "")
        set(pending ${links} ${interface})
        while(pending)
            list(POP_FRONT pending link)
            # An umbrella interface library stands for what it links.
            if(TARGET "${link}")
                get_target_property(type ${link} TYPE)
                if(type STREQUAL "INTERFACE_LIBRARY" AND NOT link IN_LIST libraries)
                    get_target_property(inner ${link} INTERFACE_LINK_LIBRARIES)
                    if(inner)
                        list(APPEND pending ${inner})
                    endif()
                endif()
            endif()
            if(link IN_LIST libraries AND NOT link STREQUAL target)
                list(APPEND deps "\"${link}\"")
            endif()
        endwhile()
        list(REMOVE_DUPLICATES deps)
        list(JOIN deps ", " depsText)
        list(APPEND entries "    \"${target}\": { \"folder\": \"${folder}\", \"recurse\": ${recurse}, \"links\": [${depsText}] }")
    endforeach()
    list(JOIN entries ",\n" body)
    file(WRITE "${CMAKE_BINARY_DIR}/layers.json" "{\n${body}\n}\n")
endfunction()
