// SPDX-License-Identifier: GPL-3.0-or-later
//
// Stands in front of libjpeg's jpeglib.h in the Windows build.
//
// JUCE includes jpeglib.h inside its own namespace and, on MinGW, then names
// that namespace's `boolean`. On Windows libjpeg's jconfig.h leaves `boolean`
// to <rpcndr.h> when that was read first (JUCE reads it through windows.h), so
// the namespace would have none. Declaring it here, with the same type
// rpcndr.h and jconfig.h use, gives JUCE its name; the repeated typedef that
// jconfig.h may add is harmless.
#ifndef MAROVANE_MINGW_JPEGLIB_WRAPPER_H
#define MAROVANE_MINGW_JPEGLIB_WRAPPER_H

typedef unsigned char boolean;

#include_next <jpeglib.h>

#endif
