// The system's messages, and the buffer into which those with a file name or a number are
// formatted before they are written.
#pragma once

#include <array>
#include <string>

namespace zt {

// The texts, byte for byte as the screen shows them.
namespace messages {

// The document actions' messages and prompts.
inline constexpr const char* offer_prompt = "\n\nPress \"V\" to view, \"P\" to print or \"X\" to exit: ";
inline constexpr const char* not_found_message = "\n\nError - file %s does not exist.\n";
inline constexpr const char* view_error_message = "\n\nError Viewing file %s.\n";
inline constexpr const char* open_error_message = "\n\nOpen Error on file %s.\n";
inline constexpr const char* printing_message = "\n\nPrinting documentation file. Press <Esc> to Abort...";
inline constexpr const char* unpacking_message =
    "\n\nDecompressing documentation file to %s.  Please Wait...";
inline constexpr const char* write_error_message = "\n\nError writing file %s.  The disk may be full.\n";
inline constexpr const char* read_error_message = "\n\nError reading file %s.\n";

inline constexpr const char* space_message_1 =
    "\n\nSorry, need at least %ld bytes disk space to decompress the\n";
inline constexpr const char* space_message_2 =
    "manual for viewing.  You may still print the manual to your printer";
inline constexpr const char* space_message_3 =
    "or you may make room on your disk for the decompressed manual.\n";
inline constexpr const char* space_acknowledge = "Press any key to return to the main menu...";

inline constexpr const char* unpacked_message_1 =
    "The decompressed manual file \"%s\" now resides in the current\n";
inline constexpr const char* unpacked_message_2 =
    "directory.  To avoid having to wait while decompressing the manual,";
inline constexpr const char* unpacked_message_3 =
    "you may leave the file there for future viewing.  If, however, you are";
inline constexpr const char* unpacked_message_4 =
    "short on disk space, you may also remove the file for now.\n";
// The first two of those lines for a file that lives in another folder than the current
// directory, which the second line names; a folder too long for that line has it alone, and
// the rest of the line follows on the next.
inline constexpr const char* unpacked_elsewhere_message_1 =
    "The decompressed manual file \"%s\" now resides in the folder\n";
inline constexpr const char* unpacked_elsewhere_message_2 =
    "%s.  To avoid having to wait while decompressing the manual,";
inline constexpr const char* unpacked_elsewhere_folder = "%s.";
inline constexpr const char* unpacked_elsewhere_rest =
    "To avoid having to wait while decompressing the manual,";
inline constexpr const char* leave_or_remove_prompt =
    "Enter \"L\" to Leave it there or \"R\" to remove it: ";

// Printing's messages and prompts.
inline constexpr const char* user_interrupt_text = "\n\nUser Interrupt\n";
inline constexpr const char* confirm_abort_text =
    "Press <Esc> Again to Confirm Abort. Press Any Other Key To Continue: ";
inline constexpr const char* out_of_paper_text =
    "\n\nPrinter Out of Paper. Add Paper and Press Any Key. Press <Esc> to Abort: ";
inline constexpr const char* timed_out_text =
    "\n\nPrinter Has Timed Out. Press Any Key to Retry. Press <Esc> to Abort: ";
inline constexpr const char* io_error_text =
    "\n\nPrinter I/O Error. Press Any Key to Retry. Press <Esc> to Abort: ";
inline constexpr const char* printing_again_text = "\nPrinting...";
inline constexpr const char* missing_file_text = "\n\nFile %s does not exist in the current directory.\n";
inline constexpr const char* printing_file_text = "\n\nPrinting file %s. Press <Esc> to Abort...";

}  // namespace messages

// The one buffer every message with "%s" or "%ld" is formatted into before it is written.
class MessageBuffer {
public:
    // Formats one message; a name too long for the buffer is cut, never written past it.
    const char* format(const char* pattern, const std::string& name);
    const char* format(const char* pattern, long number);
    const char* text() const { return buffer_.data(); }

private:
    // Holds the longest message (66 bytes) with room for long path names.
    std::array<char, 512> buffer_{};
};

}  // namespace zt
