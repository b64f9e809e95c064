# Third-party libraries that JUCE needs on Windows. Debian's JUCE has its
# bundled zlib, libpng and libjpeg removed, so a Windows build links static
# mingw builds of them: zlib from libz-mingw-w64-dev, libpng and libjpeg built
# by scripts/build-windows.sh into MAROVANE_WINDOWS_DEPS_PREFIX.
set(MAROVANE_WINDOWS_DEPS_PREFIX "" CACHE PATH
    "Prefix holding static mingw builds of libpng and libjpeg (include/, lib/)")

function(_marovane_find_static_library var file)
    find_library(${var} NAMES ${file} ${ARGN})
    if(NOT ${var})
        message(FATAL_ERROR "${file} not found for the Windows build. Run scripts/build-windows.sh, "
                            "or point MAROVANE_WINDOWS_DEPS_PREFIX at a prefix with static libpng and libjpeg.")
    endif()
endfunction()

# Static archives only: an import library would make the DLL depend on zlib1.dll & co.
_marovane_find_static_library(MAROVANE_WIN_ZLIB libz.a)
_marovane_find_static_library(MAROVANE_WIN_PNG libpng16.a libpng.a
    HINTS "${MAROVANE_WINDOWS_DEPS_PREFIX}/lib" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
_marovane_find_static_library(MAROVANE_WIN_JPEG libjpeg.a
    HINTS "${MAROVANE_WINDOWS_DEPS_PREFIX}/lib" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)

add_library(marovane_windows_juce_deps INTERFACE)
# The jpeglib.h wrapper must come before the real header's folder.
target_include_directories(marovane_windows_juce_deps INTERFACE
    "${CMAKE_CURRENT_LIST_DIR}/mingw/include"
    "${MAROVANE_WINDOWS_DEPS_PREFIX}/include")
target_link_libraries(marovane_windows_juce_deps INTERFACE
    "${MAROVANE_WIN_PNG}" "${MAROVANE_WIN_JPEG}" "${MAROVANE_WIN_ZLIB}")
