// The actions on one document: view, print, unpack for viewing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "console/console.h"
#include "pc_services/pc.h"
#include "print/printer.h"
#include "console/messages.h"
#include "console/path_kind.h"
#include "unpack/lzss.h"
#include "viewer/viewer.h"

namespace zt {

class DocumentActions {
public:
    DocumentActions(Pc& pc, Console& console, MessageBuffer& message_buffer, Printer& printer,
                    LzssDecoder& decoder, Viewer& viewer)
        : pc_(pc),
          console_(console),
          message_buffer_(message_buffer),
          printer_(printer),
          decoder_(decoder),
          viewer_(viewer) {}

    // The view, print or exit question for one document, and the choice carried out.
    void offer_document(const std::string& plain_name, const std::string& packed_name,
                        int32_t space_needed);

    // Unpacks packed_name into plain_name: 0 when plain_name now holds the whole text,
    // 1 when it failed and the reason has been shown and acknowledged. The text is
    // written into a temporary file that takes the plain name only once complete.
    int unpack_for_viewing(const std::string& plain_name, const std::string& packed_name,
                           int32_t space_needed);

    // 1 when the current drive has fewer than space_needed bytes free, else 0.
    int disk_space_short(int32_t space_needed);

private:
    void view_document(const std::string& plain_name, const std::string& packed_name,
                       int32_t space_needed);
    void print_document(const std::string& plain_name, const std::string& packed_name);
    // The two messages on a missing document, then the acknowledgement.
    void report_not_found(const std::string& plain_name, const std::string& packed_name);
    // Writes one message with a file name and waits for any key.
    void report(const char* pattern, const std::string& name);
    // After the unpacked file has been viewed: the user keeps or removes it.
    void ask_leave_or_remove(const std::string& plain_name);

    Pc& pc_;
    Console& console_;
    MessageBuffer& message_buffer_;
    Printer& printer_;
    LzssDecoder& decoder_;
    Viewer& viewer_;
};

}  // namespace zt
