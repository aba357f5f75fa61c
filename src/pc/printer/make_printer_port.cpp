#include <sys/stat.h>

#include <cstring>
#include <string_view>

#include "pc/printer/printer_ports.h"

namespace zt {

// Unset, "cups" or "cups:QUEUE" is a CUPS queue; anything else is a path: a character
// device or a pipe is a printer device, whatever else (a missing name too) a file.
std::unique_ptr<PrinterPort> make_printer_port(const char* setting) {
    std::string_view text = setting ? setting : "";
    if (text.empty() || text == "cups") return std::make_unique<CupsPrinterPort>("");
    constexpr std::string_view cups_prefix = "cups:";
    if (text.starts_with(cups_prefix))
        return std::make_unique<CupsPrinterPort>(std::string(text.substr(cups_prefix.size())));

    std::string path(text);
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)))
        return std::make_unique<DevicePrinterPort>(path);
    return std::make_unique<FilePrinterPort>(path);
}

}  // namespace zt
