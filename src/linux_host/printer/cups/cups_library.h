// libcups, loaded when a CUPS printer is first used rather than linked into the program:
// the viewer never pays for it and the dozens of libraries it brings (TLS, Kerberos, the
// service discovery and message bus clients).
#pragma once

#include <cups/cups.h>

#include <memory>
#include <string>

namespace zt {

// The name libcups is loaded by.
constexpr const char* cups_library_name = "libcups.so.2";

// The libcups calls the CUPS printer makes, resolved from the loaded library.
struct CupsLibrary {
    // The library by its name, every call resolved; nothing when it cannot be loaded, with
    // why in error.
    static std::unique_ptr<CupsLibrary> load(const char* name, std::string& error);

    decltype(&::cupsServer) server = nullptr;
    decltype(&::ippPort) port = nullptr;
    decltype(&::cupsEncryption) encryption = nullptr;
    decltype(&::cupsUser) user = nullptr;
    decltype(&::cupsSetPasswordCB2) set_password_cb = nullptr;
    decltype(&::httpConnect2) connect = nullptr;
    decltype(&::httpClose) close = nullptr;
    decltype(&::httpGetFd) get_fd = nullptr;
    decltype(&::httpSetTimeout) set_timeout = nullptr;
    decltype(&::httpAssembleURIf) assemble_uri = nullptr;
    decltype(&::httpGetStatus) get_http_status = nullptr;
    decltype(&::httpStatus) http_status_text = nullptr;
    decltype(&::httpGetField) get_field = nullptr;
    decltype(&::cupsGetNamedDest) get_named_dest = nullptr;
    decltype(&::cupsCopyDestInfo) copy_dest_info = nullptr;
    decltype(&::cupsFreeDestInfo) free_dest_info = nullptr;
    decltype(&::cupsFreeDests) free_dests = nullptr;
    decltype(&::cupsGetFd) get_fd_resource = nullptr;
    decltype(&::ippNewRequest) new_request = nullptr;
    decltype(&::ippAddString) add_string = nullptr;
    decltype(&::ippAddInteger) add_integer = nullptr;
    decltype(&::ippAddStrings) add_strings = nullptr;
    decltype(&::cupsDoRequest) do_request = nullptr;
    decltype(&::ippFindAttribute) find_attribute = nullptr;
    decltype(&::ippGetCount) get_count = nullptr;
    decltype(&::ippGetInteger) get_integer = nullptr;
    decltype(&::ippGetBoolean) get_boolean = nullptr;
    decltype(&::ippGetString) get_string = nullptr;
    decltype(&::ippDelete) delete_ipp = nullptr;
    decltype(&::cupsLastError) last_error = nullptr;
    decltype(&::cupsLastErrorString) last_error_string = nullptr;
    decltype(&::cupsCreateJob) create_job = nullptr;
    decltype(&::cupsStartDocument) start_document = nullptr;
    decltype(&::cupsWriteRequestData) write_request_data = nullptr;
    decltype(&::cupsFinishDocument) finish_document = nullptr;
    decltype(&::cupsCancelJob2) cancel_job = nullptr;
};

}  // namespace zt
