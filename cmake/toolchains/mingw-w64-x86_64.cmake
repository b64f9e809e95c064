# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix threads).
#   cmake -G Ninja -S . -B build-windows \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
# Everything is linked statically, so the plug-in and the host import only
# Windows system DLLs (no libstdc++, libgcc or winpthread DLLs to ship).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MAROVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${MAROVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MAROVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${MAROVANE_MINGW_TRIPLE}-windres)

# Headers and libraries come from the mingw sysroot only; programs (juceaide,
# ccache) and CMake packages (Debian's JUCE) may come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MAROVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# JUCE's larger translation units exceed the default COFF section limit.
set(CMAKE_C_FLAGS_INIT   "-Wa,-mbig-obj")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-mbig-obj")

set(MAROVANE_MINGW_STATIC_LINK "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT    "${MAROVANE_MINGW_STATIC_LINK}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${MAROVANE_MINGW_STATIC_LINK}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${MAROVANE_MINGW_STATIC_LINK}")
# The static runtime libraries carry debug sections; a release build drops them.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT    "-s")
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_MODULE_LINKER_FLAGS_RELEASE_INIT "-s")

# Debian installs JUCE's CMake package under the build machine's multiarch
# folder (/usr/lib/x86_64-linux-gnu/cmake), which a cross build does not search.
if(NOT JUCE_DIR)
    file(GLOB MAROVANE_DEBIAN_JUCE_DIRS /usr/lib/*/cmake/JUCE-*)
    if(MAROVANE_DEBIAN_JUCE_DIRS)
        list(GET MAROVANE_DEBIAN_JUCE_DIRS 0 MAROVANE_DEBIAN_JUCE_DIR)
        set(JUCE_DIR "${MAROVANE_DEBIAN_JUCE_DIR}" CACHE PATH "Debian's JUCE CMake package" FORCE)
    endif()
endif()
