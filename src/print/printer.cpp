#include "print/printer.h"

namespace zt {

// Printing arrives with its own change; until then nothing is sent.
int Printer::printer_put(int) { return 1; }
int Printer::wait_printer_ready() { return 1; }
void Printer::print_text_file(const std::string&) {}
void Printer::delay_seconds(int16_t) {}
void Printer::end_document() {}

}  // namespace zt
