# JUCE modules are INTERFACE libraries that carry their own .cpp files, so every
# target that links one compiles JUCE again. We compile each JUCE flavour once
# in a static library that links the modules PRIVATE and re-exports their
# include directories and definitions.

if(WIN32)
    include(WindowsDeps)
endif()

# marovane_add_juce_library(<name> DEFINITIONS ... MODULES ...)
function(marovane_add_juce_library name)
    cmake_parse_arguments(ARG "" "" "DEFINITIONS;MODULES" ${ARGN})
    add_library(${name} STATIC)
    target_compile_definitions(${name} PUBLIC
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_WEB_BROWSER=0
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        ${ARG_DEFINITIONS})
    target_link_libraries(${name} PRIVATE ${ARG_MODULES} juce::juce_recommended_config_flags)
    # Debian's JUCE decodes images with the system libpng/libjpeg.
    if(WIN32)
        target_link_libraries(${name} PUBLIC marovane_windows_juce_deps)
    elseif(juce::juce_graphics IN_LIST ARG_MODULES AND TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
        target_link_libraries(${name} PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    endif()
    target_include_directories(${name} SYSTEM INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
endfunction()

# The engine's JUCE: strings, var/JSON, ValueTree, threads. No GUI.
marovane_add_juce_library(marovane_juce_core
    DEFINITIONS JUCE_USE_CURL=0 JUCE_STANDALONE_APPLICATION=0
    MODULES juce::juce_core juce::juce_events juce::juce_data_structures)
