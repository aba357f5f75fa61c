/*
 * Binds libcups at run time: the library is opened, each call is looked up by name into a typed
 * pointer, and the object holding the pointers owns the handle.
 */
#include "pc/printer/cups_library.h"

#include <dlfcn.h>

namespace zt {

namespace {

// The shared object of the libcups API that the headers describe.
constexpr const char* cups_soname = "libcups.so.2";

// Function is deduced from the member passed in, so each pointer keeps the signature the CUPS
// header declares.
template <typename Function>
bool find(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

}  // namespace

std::unique_ptr<CupsLibrary> CupsLibrary::open() {
    // RTLD_NOW makes unresolved symbols fail here, not in the middle of a later call.
    void* handle = dlopen(cups_soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    // From here the object owns the handle: an early return closes the library too.
    std::unique_ptr<CupsLibrary> cups(new CupsLibrary(handle));
    // The chain stops at the first name not found, leaving the later pointers null.
    const bool complete = find(handle, "cupsCancelJob2", cups->cupsCancelJob2) &&
                          find(handle, "cupsCreateJob", cups->cupsCreateJob) &&
                          find(handle, "cupsFinishDocument", cups->cupsFinishDocument) &&
                          find(handle, "cupsFreeDests", cups->cupsFreeDests) &&
                          find(handle, "cupsGetNamedDest", cups->cupsGetNamedDest) &&
                          find(handle, "cupsGetOption", cups->cupsGetOption) &&
                          find(handle, "cupsLastErrorString", cups->cupsLastErrorString) &&
                          find(handle, "cupsSetPasswordCB2", cups->cupsSetPasswordCB2) &&
                          find(handle, "cupsStartDocument", cups->cupsStartDocument) &&
                          find(handle, "cupsWriteRequestData", cups->cupsWriteRequestData);
    if (!complete) return nullptr;
    return cups;
}

// Pointers copied out of the object must not be called after this.
CupsLibrary::~CupsLibrary() { dlclose(handle_); }

}  // namespace zt
