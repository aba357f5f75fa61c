/*
 * Picks one of three behaviours from the command line: two prompts that turn a keypress into the
 * exit code, and a menu of documents that runs until the user exits. The static checks and run
 * share the same two argument tests, so their answers agree on which mode applies. Both the menu's
 * text and its dispatch come from one table, whose chosen row is handed to the document actions.
 * The console is initialised before the first output and restored on each way out.
 */
#include "shell/program.h"

#include "pc_services/ascii.h"

namespace zt {

// A row's key must match the number in its menu line and appear in the key set that menu_loop
// passes to choose_key, so a new row means changing those, the exit option and the array size in
// the header.
const DocumentEntry document_table[5] = {
    {'1', "    1. View or Print the 50 page Zandertoft Manual", "ZT.DOC", "ZT.CMP", 120656},
    {'2', "    2. View or Print the README file, \"README.DOC\"", "README.DOC", "", 0},
    {'3', "    3. View or Print the CHANGES file, \"CHANGES.DOC\"", "CHANGES.DOC", "", 0},
    {'4', "    4. View or Print the Registration Order form, \"ORDER.DOC\"", "ORDER.DOC", "", 0},
    {'5', "    5. View or Print the Quick Startup screen, \"GO.DOC\"\n", "GO.DOC", "", 0},
};

namespace {

constexpr const char* box_top = "\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc"
                                "\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc"
                                "\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc\xdc";
constexpr const char* box_title_1 = "\xddZandertoft Home/Business Reminder Program \xde";
// The literal is split after \xdd because a hex escape takes in every hex digit that follows, and
// the D of DOCUMENTATION is one.
constexpr const char* box_title_2 = "\xdd" "DOCUMENTATION Viewer and Printer          \xde";
constexpr const char* box_bottom = "\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf"
                                   "\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf"
                                   "\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf\xdf\n";
constexpr const char* exit_line = "    6. Exit\n";

// "/PD": the question whether to continue. The program's name comes first.
bool continue_prompt_asked(std::span<const std::string> arguments) {
    return arguments.size() >= 2 && ascii_same_but_case(arguments[1], "/PD");
}

// "/P TEXT KEYS": a prompt and the keys that answer it.
bool own_prompt_asked(std::span<const std::string> arguments) {
    return arguments.size() >= 4 && ascii_same_but_case(arguments[1], "/P");
}

}  // namespace

bool Program::prompt_mode(std::span<const std::string> arguments) {
    return continue_prompt_asked(arguments) || own_prompt_asked(arguments);
}

const char* Program::usage_error(std::span<const std::string> arguments) {
    // Indexing argument 3 is valid here because own_prompt_asked has already required at least
    // four arguments.
    return own_prompt_asked(arguments) && arguments[3].empty()
               ? "/P KEYS is empty: no key could answer the prompt"
               : nullptr;
}

std::optional<std::size_t> Program::key_set_argument(std::span<const std::string> arguments) {
    if (!own_prompt_asked(arguments)) return std::nullopt;
    return 3;
}

int Program::run(std::span<const std::string> arguments) {
    console_.console_init();
    if (continue_prompt_asked(arguments)) {
        console_.put_text("Press \"C\" to continue or \"X\" to exit: ");
        const int key = console_.choose_key("CX");
        console_.console_restore();
        // The low byte of the key becomes the exit code: 'C' gives 67.
        return key & 0xFF;
    }
    if (own_prompt_asked(arguments)) {
        console_.put_text(arguments[2].c_str());
        const int key = console_.choose_key(arguments[3].c_str());
        console_.console_restore();
        return key & 0xFF;
    }
    return menu_loop();
}

int Program::menu_loop() {
    for (;;) {
        console_.clear_screen();
        console_.put_line(box_top);
        console_.put_line(box_title_1);
        console_.put_line(box_title_2);
        console_.put_line(box_bottom);
        for (const DocumentEntry& entry : document_table) console_.put_line(entry.menu_line);
        console_.put_line(exit_line);
        console_.put_text("Enter an option (1-6): ");
        const int key = console_.choose_key("123456");
        if (key == '6') {
            console_.console_restore();
            return 0;
        }
        // Keys in the table are distinct, so at most one row matches; afterwards the outer loop
        // redraws the menu.
        for (const DocumentEntry& entry : document_table) {
            if (entry.key == key) {
                document_actions_.offer_document(entry.plain_name, entry.packed_name, entry.space_needed);
            }
        }
    }
}

}  // namespace zt
