// Decoding and packing speed on a manual-like text, in memory, without the disk.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "unpack/lzss.h"
#include "ztpack/memory_stream.h"
#include "ztpack/packer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes every write and keeps nothing, like /dev/null.
class DiscardStream : public zt::ByteStream {
public:
    // The reading side acts as an empty input: no byte from get and a count of zero from read.
    int get() override { return -1; }
    std::size_t read(std::span<uint8_t>) override { return 0; }
    bool put(uint8_t) override { return true; }
    bool write(std::span<const uint8_t> bytes) override {
        // Handing the pointer to DoNotOptimize makes the compiler treat it as used, although
        // nothing is stored.
        benchmark::DoNotOptimize(bytes.data());
        return true;
    }
    bool read_failed() const override { return false; }
    bool close() override { return true; }
};

// The manual's lines in a fresh order for each copy, up to about `size` bytes.
Bytes manual_like_text(std::size_t size) {
    std::ifstream in(ZT_MANUAL_PATH, std::ios::binary);
    std::string manual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (manual.empty()) manual = "No manual here: a short line stands for it.\r\n";
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < manual.size();) {
        // A last line without a line feed ends at the end of the manual. For "ab\ncd" the first
        // end is 2 + 1 = 3; the second search finds nothing, so min picks 4 and the end is 5.
        const std::size_t end = std::min(manual.find('\n', at), manual.size() - 1) + 1;
        lines.push_back(manual.substr(at, end - at));
        at = end;
    }
    // A fixed seed repeats the same sequence of shuffles, so runs with the same library and manual
    // work on the same text.
    std::mt19937 random(17);
    Bytes text;
    // Whole copies are added while the text is short of size, so it overshoots by less than one
    // manual and this reserve is enough.
    text.reserve(size + manual.size());
    while (text.size() < size) {
        std::shuffle(lines.begin(), lines.end(), random);
        for (const std::string& line : lines) text.insert(text.end(), line.begin(), line.end());
    }
    return text;
}

void BM_UnpackToStream(benchmark::State& state) {
    const Bytes text = manual_like_text(static_cast<std::size_t>(state.range(0)));
    // Packing happens once, outside the timing. The decoder is reused by every pass, while each
    // pass gets a new input stream so that it starts at the first packed byte.
    const Bytes packed = zt::lzss_pack_bytes(text, zt::ParseMode::optimal);
    zt::LzssDecoder decoder;
    for (auto _ : state) {
        zt::MemoryStream in(packed);
        DiscardStream out;
        decoder.unpack_to_stream(in, out);
    }
    // Speed is counted in unpacked bytes, using the real length of the text, which may be above
    // the size asked for.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_UnpackToStream)->Arg(32 << 20)->Unit(benchmark::kMillisecond);

void BM_Pack(benchmark::State& state) {
    const Bytes text = manual_like_text(static_cast<std::size_t>(state.range(0)));
    // The second argument picks the parser: 0 is optimal, anything else greedy. Both are
    // registered below on 3 MiB of text.
    const auto mode = state.range(1) == 0 ? zt::ParseMode::optimal : zt::ParseMode::greedy;
    for (auto _ : state) benchmark::DoNotOptimize(zt::lzss_pack_bytes(text, mode).size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Pack)->Args({3 << 20, 0})->Args({3 << 20, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
