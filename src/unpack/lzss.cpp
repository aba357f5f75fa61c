#include "unpack/lzss.h"

namespace zt {

void LzssDecoder::unpack_to_stream(ByteStream&, ByteStream&) {}
void LzssDecoder::unpack_to_printer(ByteStream&, Printer&) {}

}  // namespace zt
