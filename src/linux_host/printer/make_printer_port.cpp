#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "printer/printer_ports.h"
#include "pc_services/ascii.h"

namespace zt {

namespace {

// Whether text begins with prefix, letters in either case.
bool starts_with_any_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ascii_same_but_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace

StartFolder StartFolder::current() {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) != nullptr) return {buffer, ""};
    return {"", std::strerror(errno)};
}

// Unset, "cups" or "cups:QUEUE" is a CUPS queue fed UTF-8 text, "cups-raw" or
// "cups-raw:QUEUE" one fed the bytes as they are, the two words in any case of their
// letters, as the program's other words are; anything else is a path (./cups for a file of
// that name): a character device or a pipe is a printer device, whatever else (a missing
// name too) a file.
std::unique_ptr<PrinterPort> make_printer_port(const char* setting, PrinterWaitHook waiting,
                                               const StartFolder& start, PrinterStopCheck stopping) {
    const std::string_view text = setting ? setting : "";
    struct CupsWay {
        std::string_view name;
        CupsJobFormat format;
    };
    constexpr CupsWay ways[] = {{"cups", CupsJobFormat::text}, {"cups-raw", CupsJobFormat::raw}};
    const auto cups = [&](std::string queue, CupsJobFormat format) {
        return std::make_unique<CupsPrinterPort>(std::move(queue), format, waiting,
                                                 cups_library_name, stopping);
    };
    if (text.empty()) return cups("", CupsJobFormat::text);
    for (const CupsWay& way : ways) {
        if (!starts_with_any_case(text, way.name)) continue;
        const std::string_view rest = text.substr(way.name.size());
        if (rest.empty()) return cups("", way.format);
        if (rest.front() == ':') return cups(std::string(rest.substr(1)), way.format);
    }

    std::string path(text);
    if (path.front() != '/') {
        if (!start.unknown_because.empty()) {
            return std::make_unique<FilePrinterPort>(
                path, "the folder the program was started in: " + start.unknown_because);
        }
        if (!start.path.empty()) path = (start.path == "/" ? "" : start.path) + "/" + path;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)))
        return std::make_unique<DevicePrinterPort>(path, device_write_timeout_ms, std::move(waiting));
    return std::make_unique<FilePrinterPort>(path);
}

}  // namespace zt
