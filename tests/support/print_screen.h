// What the printing tests share: the system's printer messages and the screen as lines.
#pragma once

#include <string>
#include <vector>

#include "support/sim_pc.h"

namespace zt::test {

using Lines = std::vector<std::string>;

inline const SimKey esc = key('\x1b');
// The line that starts printing README.DOC, the document the printing tests print.
inline const std::string readme_header = "Printing file README.DOC. Press <Esc> to Abort...";

inline const std::string paper_prompt =
    "Printer Out of Paper. Add Paper and Press Any Key. Press <Esc> to Abort:";
inline const std::string timed_out_prompt =
    "Printer Has Timed Out. Press Any Key to Retry. Press <Esc> to Abort:";
inline const std::string io_error_prompt =
    "Printer I/O Error. Press Any Key to Retry. Press <Esc> to Abort:";
inline const std::string printing_again = "Printing...";
inline const std::string user_interrupt = "User Interrupt";
inline const std::string confirm_abort =
    "Press <Esc> Again to Confirm Abort. Press Any Other Key To Continue:";
inline const std::string any_key = "Press any key to continue...";

// The screen's rows with trailing blanks cut, down to the last row that shows anything.
inline std::vector<std::string> shown_lines(const SimPc& pc) {
    std::vector<std::string> lines;
    for (std::string row : pc.screen_rows()) {
        row.erase(row.find_last_not_of(' ') + 1);
        lines.push_back(row);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

}  // namespace zt::test
