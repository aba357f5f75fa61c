#include "shell/document_actions.h"

#include <limits>

namespace zt {

namespace {

using namespace messages;

// a * b, or the largest value when the product does not fit.
uint64_t saturating_product(uint64_t a, uint64_t b) {
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) {
        return std::numeric_limits<uint64_t>::max();
    }
    return a * b;
}

}  // namespace

void DocumentActions::offer_document(const std::string& plain_name,
                                     const std::string& packed_name, int32_t space_needed) {
    console_.put_text(offer_prompt);
    const int key = console_.choose_key("VPX");
    if (key == 'V') {
        view_document(plain_name, packed_name, space_needed);
    } else if (key == 'P') {
        print_document(plain_name, packed_name);
    }
}

void DocumentActions::view_document(const std::string& plain_name,
                                    const std::string& packed_name, int32_t space_needed) {
    if (path_kind(pc_, plain_name) != path_missing) {
        if (viewer_.view_file(plain_name) != 0) report(view_error_message, plain_name);
        return;
    }
    if (packed_name.empty() || path_kind(pc_, packed_name) == path_missing) {
        report_not_found(plain_name, packed_name);
        return;
    }
    if (unpack_for_viewing(plain_name, packed_name, space_needed) != 0) return;
    if (viewer_.view_file(plain_name) != 0) {
        // The unpacked file stays for the next viewing; no question about it.
        report(view_error_message, plain_name);
        return;
    }
    ask_leave_or_remove(plain_name);
}

void DocumentActions::print_document(const std::string& plain_name,
                                     const std::string& packed_name) {
    if (path_kind(pc_, plain_name) != path_missing) {
        printer_.print_text_file(plain_name);
        return;
    }
    if (packed_name.empty() || path_kind(pc_, packed_name) == path_missing) {
        report_not_found(plain_name, packed_name);
        return;
    }
    auto packed_stream = pc_.open_stream(packed_name, StreamMode::read_binary);
    if (!packed_stream) {
        report(open_error_message, packed_name);
        return;
    }
    console_.put_text(printing_message);
    printer_.begin_document(plain_name);
    decoder_.unpack_to_printer(*packed_stream, printer_);
    printer_.end_document();
    // A read fault ends the decoding like the end of the file; the user must learn that
    // the printout stops short.
    const bool read_failed = packed_stream->read_failed();
    packed_stream->close();
    if (read_failed) report(read_error_message, packed_name);
}

int DocumentActions::unpack_for_viewing(const std::string& plain_name,
                                        const std::string& packed_name, int32_t space_needed) {
    if (disk_space_short(space_needed) != 0) {
        console_.put_text(message_buffer_.format(space_message_1, static_cast<long>(space_needed)));
        console_.put_line(space_message_2);
        console_.put_line(space_message_3);
        console_.wait_key(space_acknowledge);
        return 1;
    }
    auto packed_stream = pc_.open_stream(packed_name, StreamMode::read_binary);
    if (!packed_stream) {
        report(not_found_message, packed_name);
        return 1;
    }
    // The text goes into a new file beside the plain one, which takes the plain name only
    // when every byte is written: a full disk or a kill never leaves a cut-short manual
    // that later viewings would take for the whole one, and a symbolic link of that name
    // is replaced rather than written through.
    std::string temp_name;
    auto unpacked_stream = pc_.create_temporary_beside(plain_name, temp_name);
    if (!unpacked_stream) {
        packed_stream->close();
        report(not_found_message, plain_name);
        return 1;
    }
    console_.put_text(message_buffer_.format(unpacking_message, plain_name));
    decoder_.unpack_to_stream(*packed_stream, *unpacked_stream);

    const bool read_failed = packed_stream->read_failed();
    packed_stream->close();
    const bool written = unpacked_stream->close();
    unpacked_stream.reset();
    if (read_failed || !written || !pc_.rename_file(temp_name, plain_name)) {
        pc_.delete_file(temp_name);
        if (read_failed) {
            report(read_error_message, packed_name);
        } else {
            report(write_error_message, plain_name);
        }
        return 1;
    }
    return 0;
}

int DocumentActions::disk_space_short(int32_t space_needed) {
    const auto free_space = pc_.disk_free(pc_.current_drive());
    // A drive that cannot say how much room it has is tried; the writes are checked.
    if (!free_space) return 0;
    const uint64_t free_bytes = saturating_product(
        saturating_product(free_space->available_clusters, free_space->sectors_per_cluster),
        free_space->bytes_per_sector);
    if (space_needed <= 0) return 0;
    return free_bytes < static_cast<uint64_t>(space_needed) ? 1 : 0;
}

void DocumentActions::report_not_found(const std::string& plain_name,
                                       const std::string& packed_name) {
    console_.put_text(message_buffer_.format(not_found_message, plain_name));
    if (!packed_name.empty()) console_.put_text(message_buffer_.format(not_found_message, packed_name));
    console_.wait_key("");
}

void DocumentActions::report(const char* pattern, const std::string& name) {
    console_.put_text(message_buffer_.format(pattern, name));
    console_.wait_key("");
}

void DocumentActions::ask_leave_or_remove(const std::string& plain_name) {
    console_.clear_screen();
    if (const auto folder = pc_.made_file_folder(plain_name)) {
        // The lines say where the file is, rather than the current directory.
        console_.put_text(message_buffer_.format(unpacked_elsewhere_message_1, plain_name));
        const std::string line = message_buffer_.format(unpacked_elsewhere_message_2, *folder);
        if (line.size() <= static_cast<std::size_t>(text_columns)) {
            console_.put_line(line.c_str());
        } else {
            console_.put_line(message_buffer_.format(unpacked_elsewhere_folder, *folder));
            console_.put_line(unpacked_elsewhere_rest);
        }
    } else {
        console_.put_text(message_buffer_.format(unpacked_message_1, plain_name));
        console_.put_line(unpacked_message_2);
    }
    console_.put_line(unpacked_message_3);
    console_.put_line(unpacked_message_4);
    console_.put_text(leave_or_remove_prompt);
    // Whether the removal worked is not looked at: the menu comes back either way.
    if (console_.choose_key("LR") == 'R') pc_.delete_file(plain_name);
}

}  // namespace zt
