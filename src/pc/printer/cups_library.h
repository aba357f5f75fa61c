// libcups, opened when printer 0 first turns to CUPS rather than at every start: the library
// and the dozens it pulls in (Kerberos, TLS, D-Bus) take longer to load than the rest of the
// program takes to show its menu, and most runs never print.
#pragma once

#include <cups/cups.h>

#include <memory>

namespace zt {

class CupsLibrary {
public:
    // The library, or nothing when it cannot be opened (or lacks a call used here).
    static std::unique_ptr<CupsLibrary> open();
    ~CupsLibrary();
    CupsLibrary(const CupsLibrary&) = delete;
    CupsLibrary& operator=(const CupsLibrary&) = delete;

    // The calls the CUPS printer makes, named as libcups names them.
    decltype(&::cupsCancelJob2) cupsCancelJob2 = nullptr;
    decltype(&::cupsCreateJob) cupsCreateJob = nullptr;
    decltype(&::cupsFinishDocument) cupsFinishDocument = nullptr;
    decltype(&::cupsFreeDests) cupsFreeDests = nullptr;
    decltype(&::cupsGetNamedDest) cupsGetNamedDest = nullptr;
    decltype(&::cupsGetOption) cupsGetOption = nullptr;
    decltype(&::cupsLastErrorString) cupsLastErrorString = nullptr;
    decltype(&::cupsSetPasswordCB2) cupsSetPasswordCB2 = nullptr;
    decltype(&::cupsStartDocument) cupsStartDocument = nullptr;
    decltype(&::cupsWriteRequestData) cupsWriteRequestData = nullptr;

private:
    explicit CupsLibrary(void* handle) : handle_(handle) {}

    void* handle_;
};

}  // namespace zt
