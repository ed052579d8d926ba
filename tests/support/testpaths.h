#pragma once

// Where the tests find this tree's sources and the programs built with them.
// These are given at run time, not compiled in, so that a clone of the tree
// in another folder compiles to the same objects and hits the compiler cache.
// ctest and a test program started by hand both read them from the file that
// CMake writes beside the test programs; a variable of the same name in the
// environment wins over the file.

#include <QString>

// The path named so (VARNIX_SOURCE_DIR, VARNIX_SIM, VARNIX_EXE,
// VARNIX_LOGGER, VARNIX_PLUGIN_BUILD_DIR). Where neither the environment nor
// the file has it, the calling test fails saying so, and the path is empty.
QString TestPath(const char *name);

// A file of the source tree, by its path from the tree's root.
QString SourceFile(const QString &relative);
