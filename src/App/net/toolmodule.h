#pragma once

#include <string>

// Opens one of the tool's own modules (the HTTP plug-in, the cipher module), loaded on first use
// so that the libraries they bring are not loaded while the program starts. `file` is a path as
// given, or a file name looked up first beside the object that holds this code (the App library,
// installed with its modules in one private directory, or a program that links this code), then
// wherever the dynamic linker finds it from here (the run path of a program in the build tree, or
// LD_LIBRARY_PATH). The directory is named explicitly first because a sanitizer's dlopen
// interceptor searches its own run path, not the caller's. Returns the handle, or null with the
// loader's reason in `failure`.
void *openToolModule(const char *file, std::string &failure);
