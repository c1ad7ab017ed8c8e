// Byte-at-a-time reading, the way entropy decoders read: through the
// buffered stream's inline path, and through the virtual interface.
#include <benchmark/benchmark.h>

#include <vector>

#include "image/buffer/iestream.h"

namespace {

// Measures the cost per call of small stream operations over 1 MiB in memory: reading bytes
// directly, reading them through the base interface, and writing 16-bit words. Each pass builds
// its streams anew, because the previous pass has read its own to the end. The sums and the output
// pointer are handed to DoNotOptimize so that the compiler cannot drop the loops.
std::vector<std::uint8_t> Data() {
    std::vector<std::uint8_t> v(1 << 20);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::uint8_t(i * 131);
    return v;
}

void BM_BufferedReadByte(benchmark::State& state) {
    const auto data = Data();
    for (auto _ : state) {
        ie::TIEMemStream m(data.data(), ie::IESize(data.size()));
        ie::TIEBufferedReadStream br(m, 65536, false);
        unsigned sum = 0;
        // A negative result marks the end, so b must be an int: byte 255 stays distinct from it.
        for (int b; (b = br.ReadByte()) >= 0;) sum += unsigned(b);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * ie::IESize(data.size()));
}
BENCHMARK(BM_BufferedReadByte);

void BM_VirtualReadByte(benchmark::State& state) {
    const auto data = Data();
    for (auto _ : state) {
        ie::TIEMemStream m(data.data(), ie::IESize(data.size()));
        ie::TIEBufferedReadStream br(m, 65536, false);
        ie::TIEStream* s = &br;
        benchmark::DoNotOptimize(s);  // hide the dynamic type
        unsigned sum = 0;
        std::uint8_t b;
        while (s->Read(&b, 1) == 1) sum += b;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * ie::IESize(data.size()));
}
BENCHMARK(BM_VirtualReadByte);

void BM_BufferedWriteWord(benchmark::State& state) {
    for (auto _ : state) {
        ie::TIEMemoryStream out;
        {
            // The inner block ends the buffered writer's life before out.Memory() is taken.
            ie::TIEBufferedWriteStream bw(out, 65536);
            bool aborting = false;
            for (std::uint32_t i = 0; i < (1u << 19); ++i)
                ie::IEStreamWriteWord(bw, std::uint16_t(i), true, aborting);
        }
        benchmark::DoNotOptimize(out.Memory());
    }
    // 2^19 words of 2 bytes make the 2^20 bytes counted here.
    state.SetBytesProcessed(state.iterations() * (ie::IESize(1) << 20));
}
BENCHMARK(BM_BufferedWriteWord);

}  // namespace

BENCHMARK_MAIN();
