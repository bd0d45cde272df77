#include "toolmodule.h"

#include <dlfcn.h>

void *openToolModule(const char *file, std::string &failure) {
    const std::string name = file;
    if (name.find('/') == std::string::npos) {
        Dl_info self{};
        if (dladdr(reinterpret_cast<void *>(&openToolModule), &self) != 0 && self.dli_fname) {
            const std::string beside = self.dli_fname;
            const std::size_t slash = beside.rfind('/');
            if (slash != std::string::npos) {
                const std::string path = beside.substr(0, slash + 1) + name;
                if (void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
                    return module;
            }
        }
    }
    // dlopen searches the run path of the object that calls it, this one; Qt's loader would
    // search Qt's instead.
    void *module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char *reason = dlerror();
        failure = reason ? reason : "unknown reason";
    }
    return module;
}
