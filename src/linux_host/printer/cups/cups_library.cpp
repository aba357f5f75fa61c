/*
 * Opens libcups at run time and fills a table of function pointers from it, one symbol at a time.
 * The loader hands out the table only when every symbol was found; otherwise the caller gets a
 * null pointer and the reason in error. Callers reach libcups through the pointers, so the program
 * needs no link to it.
 */
#include "printer/cups/cups_library.h"

#include <dlfcn.h>

namespace zt {

namespace {

// Resolves one call into its pointer; false, with dlerror's account, when it is missing.
template <typename Function>
bool resolve(void* handle, const char* symbol, Function& function, std::string& error) {
    // Clears any error left by an earlier call, so that the text read after a failed lookup
    // belongs to this symbol.
    dlerror();
    void* address = dlsym(handle, symbol);
    if (address == nullptr) {
        // Reading dlerror also clears it, so the text is fetched once and kept. It can be null
        // when the symbol exists but its address is null, hence the message made from the name.
        const char* why = dlerror();
        error = why ? why : std::string(symbol) + " is missing";
        return false;
    }
    // The type comes from the declaration in the CUPS header; dlsym checks only the name, not the
    // signature.
    function = reinterpret_cast<Function>(address);
    return true;
}

}  // namespace

std::unique_ptr<CupsLibrary> CupsLibrary::load(const char* name, std::string& error) {
    // Never unloaded: libcups keeps per-thread state whose destructors run at exit.
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = why ? why : std::string("cannot load ") + name;
        return nullptr;
    }
    auto library = std::make_unique<CupsLibrary>();
    CupsLibrary& l = *library;
    // The chain stops at the first symbol that is missing, so error names that one and the
    // pointers after it stay null. A call added to the struct needs its line here too, or its
    // pointer stays null although loading succeeds.
    const bool complete =
        resolve(handle, "cupsServer", l.server, error) &&
        resolve(handle, "ippPort", l.port, error) &&
        resolve(handle, "cupsEncryption", l.encryption, error) &&
        resolve(handle, "cupsUser", l.user, error) &&
        resolve(handle, "cupsSetPasswordCB2", l.set_password_cb, error) &&
        resolve(handle, "httpConnect2", l.connect, error) &&
        resolve(handle, "httpClose", l.close, error) &&
        resolve(handle, "httpGetFd", l.get_fd, error) &&
        resolve(handle, "httpSetTimeout", l.set_timeout, error) &&
        resolve(handle, "httpAssembleURIf", l.assemble_uri, error) &&
        resolve(handle, "httpGetStatus", l.get_http_status, error) &&
        resolve(handle, "httpStatus", l.http_status_text, error) &&
        resolve(handle, "httpGetField", l.get_field, error) &&
        resolve(handle, "cupsGetNamedDest", l.get_named_dest, error) &&
        resolve(handle, "cupsCopyDestInfo", l.copy_dest_info, error) &&
        resolve(handle, "cupsFreeDestInfo", l.free_dest_info, error) &&
        resolve(handle, "cupsFreeDests", l.free_dests, error) &&
        resolve(handle, "cupsGetFd", l.get_fd_resource, error) &&
        resolve(handle, "ippNewRequest", l.new_request, error) &&
        resolve(handle, "ippAddString", l.add_string, error) &&
        resolve(handle, "ippAddInteger", l.add_integer, error) &&
        resolve(handle, "ippAddStrings", l.add_strings, error) &&
        resolve(handle, "cupsDoRequest", l.do_request, error) &&
        resolve(handle, "ippFindAttribute", l.find_attribute, error) &&
        resolve(handle, "ippGetCount", l.get_count, error) &&
        resolve(handle, "ippGetInteger", l.get_integer, error) &&
        resolve(handle, "ippGetBoolean", l.get_boolean, error) &&
        resolve(handle, "ippGetString", l.get_string, error) &&
        resolve(handle, "ippDelete", l.delete_ipp, error) &&
        resolve(handle, "cupsLastError", l.last_error, error) &&
        resolve(handle, "cupsLastErrorString", l.last_error_string, error) &&
        resolve(handle, "cupsCreateJob", l.create_job, error) &&
        resolve(handle, "cupsStartDocument", l.start_document, error) &&
        resolve(handle, "cupsWriteRequestData", l.write_request_data, error) &&
        resolve(handle, "cupsFinishDocument", l.finish_document, error) &&
        resolve(handle, "cupsCancelJob2", l.cancel_job, error);
    // The half-filled table is freed here with its unique_ptr.
    if (!complete) return nullptr;
    return library;
}

}  // namespace zt
