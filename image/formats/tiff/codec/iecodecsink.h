// Where the strip coders put their bytes. The page writer adapts its output
// stream to this; tests and benchmarks collect into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ie {

class TIECodecSink {
public:
    virtual ~TIECodecSink() = default;
    // False when not every byte could be written.
    virtual bool Write(const void* data, std::size_t count) = 0;
};

// Appends to a vector the caller owns.
class TIEVectorSink final : public TIECodecSink {
public:
    explicit TIEVectorSink(std::vector<std::uint8_t>& out) : out_(out) {}
    bool Write(const void* data, std::size_t count) override {
        const auto* p = static_cast<const std::uint8_t*>(data);
        out_.insert(out_.end(), p, p + count);
        return true;
    }

private:
    std::vector<std::uint8_t>& out_;
};

// Writes and raises the caller's abort flag on a short write; once the flag
// is up nothing more is written.
inline void IESinkWrite(TIECodecSink& sink, const void* data, std::size_t count, bool& aborting) {
    if (aborting || count == 0) return;
    if (!sink.Write(data, count)) aborting = true;
}

}  // namespace ie
