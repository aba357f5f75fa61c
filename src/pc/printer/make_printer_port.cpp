#include <sys/stat.h>

#include <cstring>
#include <string_view>

#include "pc/printer/printer_ports.h"

namespace zt {

// Unset, "cups" or "cups:QUEUE" is a CUPS queue fed UTF-8 text, "cups-raw" or
// "cups-raw:QUEUE" one fed the bytes as they are; anything else is a path: a character
// device or a pipe is a printer device, whatever else (a missing name too) a file.
std::unique_ptr<PrinterPort> make_printer_port(const char* setting, PrinterWaitHook waiting) {
    const std::string_view text = setting ? setting : "";
    struct CupsWay {
        std::string_view name;
        CupsJobFormat format;
    };
    constexpr CupsWay ways[] = {{"cups", CupsJobFormat::text}, {"cups-raw", CupsJobFormat::raw}};
    if (text.empty()) return std::make_unique<CupsPrinterPort>("", CupsJobFormat::text, waiting);
    for (const CupsWay& way : ways) {
        if (!text.starts_with(way.name)) continue;
        const std::string_view rest = text.substr(way.name.size());
        if (rest.empty()) return std::make_unique<CupsPrinterPort>("", way.format, waiting);
        if (rest.front() == ':')
            return std::make_unique<CupsPrinterPort>(std::string(rest.substr(1)), way.format,
                                                     waiting);
    }

    std::string path(text);
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)))
        return std::make_unique<DevicePrinterPort>(path, device_write_timeout_ms, std::move(waiting));
    return std::make_unique<FilePrinterPort>(path);
}

}  // namespace zt
