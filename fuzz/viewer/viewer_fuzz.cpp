// Input: one byte that picks the file's size (as given, or stretched to a size near a
// block edge by repeating the contents), one byte of key count, that many keys (Find's
// among them), then the file's contents. Every screen the viewer shows must be the model's.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "viewer_model.h"

namespace {

// Sizes the window treats specially, and a little past them.
constexpr std::size_t edge_sizes[] = {16383, 16384, 16385, 32767, 32768, 32769, 49152, 65537, 100000};

// The keys a script byte can stand for: the table's eleven, some it must ignore, and the
// keys of Find with a few letters to search for (Esc ends a search's Find line only).
zt::test::ScriptKey script_key(uint8_t byte) {
    constexpr uint8_t ignored_scans[] = {59, 70, 82, 0x85};
    constexpr uint8_t plain[] = {'/', 'n', 'N', 13, 8, 'a', 'E', 'e', ' ', 0x82, 0x90, 1, 9, 'q', '/', 13};
    if (byte < 190) return {true, static_cast<uint8_t>(71 + byte % 11)};
    if (byte < 210) return {true, ignored_scans[byte % 4]};
    return {false, plain[byte % std::size(plain)]};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const uint8_t size_choice = data[0];
    const std::size_t key_count = data[1];
    if (size < 2 + key_count) return 0;
    std::vector<zt::test::ScriptKey> keys;
    for (std::size_t i = 0; i < key_count; ++i) {
        const zt::test::ScriptKey key = script_key(data[2 + i]);
        if (!key.extended && key.code == 27) continue;
        keys.push_back(key);
    }
    std::string file(reinterpret_cast<const char*>(data + 2 + key_count), size - 2 - key_count);
    if (size_choice >= 128 && !file.empty()) {
        const std::size_t target = edge_sizes[size_choice % std::size(edge_sizes)] + (size_choice / 16) % 3;
        std::string stretched;
        stretched.reserve(target);
        while (stretched.size() < target) stretched += file;
        stretched.resize(target);
        file = std::move(stretched);
    }
    zt::test::ModelRunOptions options;
    options.answer_seek_end = (size_choice & 1) == 0;
    const std::string failure = zt::test::run_against_model(file, keys, options);
    if (!failure.empty()) {
        std::fprintf(stderr, "viewer and model differ: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
