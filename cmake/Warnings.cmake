# The warnings every target of ours compiles with: JUCE's recommended set
# (which holds -Wshadow for GCC) and, with MAROVANE_WARNINGS_AS_ERRORS (CI:
# scripts/test.sh), as errors. JUCE's own sources are compiled apart (the
# flavour libraries of cmake/JuceLibraries.cmake and the plug-in's shared code)
# and its headers are included as system headers, so neither its warnings nor
# -Werror reach them.
option(MAROVANE_WARNINGS_AS_ERRORS "Treat warnings in the plug-in's own code as errors" OFF)

function(marovane_add_warnings target)
    target_link_libraries(${target} PRIVATE juce::juce_recommended_warning_flags)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wshadow)
    endif()
    if(MAROVANE_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
