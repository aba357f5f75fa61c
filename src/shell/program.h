// One run of the program: every object the design keeps for the whole run, made once,
// and the entry that picks between the prompt modes and the main menu.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "console/console.h"
#include "pc_services/pc.h"
#include "print/printer.h"
#include "shell/document_actions.h"
#include "console/messages.h"
#include "unpack/lzss.h"
#include "viewer/viewer.h"

namespace zt {

// One row of the document table.
struct DocumentEntry {
    char key;
    const char* menu_line;
    const char* plain_name;
    const char* packed_name;
    int32_t space_needed;
};

// Menu keys 1 to 5; key 6 ends the program.
extern const DocumentEntry document_table[5];

class Program {
public:
    explicit Program(Pc& pc)
        : console_(pc),
          printer_(pc, console_, message_buffer_),
          viewer_(pc, console_),
          document_actions_(pc, console_, message_buffer_, printer_, decoder_, viewer_) {}

    // main: arguments as the start-up hands them over, the program's name first.
    // Gives the exit code; the console has been restored by then.
    int run(std::span<const std::string> arguments);
    // Whether run answers one of the prompt modes for these arguments (a prompt on the
    // current line) rather than showing the main menu.
    static bool prompt_mode(std::span<const std::string> arguments);
    // What is wrong with arguments that run cannot answer (a "/P" whose key set is empty,
    // which no key could match); nullptr when nothing is.
    static const char* usage_error(std::span<const std::string> arguments);
    // Which argument is the key set of the "/P" prompt that run answers, if it answers one.
    static std::optional<std::size_t> key_set_argument(std::span<const std::string> arguments);

    Console& console() { return console_; }
    Viewer& viewer() { return viewer_; }
    Printer& printer() { return printer_; }
    LzssDecoder& decoder() { return decoder_; }
    DocumentActions& document_actions() { return document_actions_; }

private:
    int menu_loop();

    Console console_;
    MessageBuffer message_buffer_;
    Printer printer_;
    LzssDecoder decoder_;
    Viewer viewer_;
    DocumentActions document_actions_;
};

}  // namespace zt
