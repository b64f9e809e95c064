# The kit's tests that need no POSIX-only tools (settings, files, JSON, the
# MCP bridge), built for Windows by scripts/build-windows.sh and run under
# wine by scripts/test-windows.sh. Cases that need a POSIX tool (FIFOs,
# permissions, inotify, mounts, a lock held by a Python process) are left out
# by their sources. Left out whole: the lock file and the private temporary
# folder (POSIX only; Windows has a named lock and its own temporary folder),
# and the HTTP clients and dialogs, which need the loopback server.
#
# GoogleTest is built here from Debian's sources (the googletest package) with
# the cross toolchain: nothing is fetched or kept in the repository. ctest does
# not run the program (it is a Windows one).
set(MAROVANE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the target system")
if(NOT EXISTS "${MAROVANE_GTEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "GoogleTest's sources are not in ${MAROVANE_GTEST_SOURCE_DIR} "
                        "(Debian: apt-get install googletest), or set MAROVANE_GTEST_SOURCE_DIR.")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# Windows' own threads, not the POSIX layer of mingw.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory("${MAROVANE_GTEST_SOURCE_DIR}" "${CMAKE_CURRENT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)

set(MAROVANE_WINDOWS_KIT_TEST_SOURCES
    KitTestMain.cpp
    KitHelpersTest.cpp
    JsonReaderTest.cpp
    JsonWriterTest.cpp
    McpFilesTest.cpp
    McpOperationsTest.cpp
    McpPropertyTest.cpp
    McpTransactionsTest.cpp
    MessageThreadCallsTest.cpp
    SettingsTestSupport.cpp
    SettingsStoreTest.cpp
    SettingsFileLockTest.cpp
    SettingsChangesTest.cpp
    SettingsWaitingTest.cpp
    SettingsDocumentTest.cpp
    SettingsCommitTest.cpp)
list(TRANSFORM MAROVANE_WINDOWS_KIT_TEST_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/kit/")

add_executable(marovane_kit_tests ${MAROVANE_WINDOWS_KIT_TEST_SOURCES})
marovane_add_warnings(marovane_kit_tests)
target_link_libraries(marovane_kit_tests PRIVATE marovane_plugin_code GTest::gtest)
