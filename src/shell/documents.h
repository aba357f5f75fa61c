// The actions on one document: view, print, unpack for viewing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/pc.h"
#include "print/printer.h"
#include "shell/shared.h"
#include "unpack/lzss.h"
#include "viewer/viewer.h"

namespace zt {

class Documents {
public:
    Documents(Pc& pc, Console& console, MessageBuffer& message_buffer, Printer& printer,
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

private:
    Pc& pc_;
    Console& console_;
    MessageBuffer& message_buffer_;
    Printer& printer_;
    LzssDecoder& decoder_;
    Viewer& viewer_;
};

}  // namespace zt
