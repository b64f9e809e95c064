# Use ccache when it is installed. juce_core expands __DATE__/__TIME__, so the
# cache must ignore time macros or every JUCE build would miss. Paths are
# hashed relative to the source folder, so a checkout in another folder (CI,
# a second worktree) reuses the same cache entries.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(MAROVANE_CCACHE_ENV
        "CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime"
        "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}"
        "CCACHE_NOHASHDIR=1")
    set(CMAKE_C_COMPILER_LAUNCHER   "${CMAKE_COMMAND};-E;env;${MAROVANE_CCACHE_ENV};${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_COMMAND};-E;env;${MAROVANE_CCACHE_ENV};${CCACHE_PROGRAM}")
endif()
