// Puts a stream back where it was on every path out of a scope: content
// tests and walkers look at a stream without moving it.
#pragma once

#include "image/buffer/iestream.h"

namespace ie {

class TIEStreamPositionKeeper {
public:
    explicit TIEStreamPositionKeeper(TIEStream& s) : fStream(s), fPos(s.Position()) {}
    ~TIEStreamPositionKeeper() {
        try {
            fStream.Seek(fPos, soBeginning);
        } catch (const std::exception&) {
            // A destructor cannot report; a stream that cannot seek back
            // fails again on the caller's next call.
        }
    }
    TIEStreamPositionKeeper(const TIEStreamPositionKeeper&) = delete;
    TIEStreamPositionKeeper& operator=(const TIEStreamPositionKeeper&) = delete;

    IESize Start() const noexcept { return fPos; }

private:
    TIEStream& fStream;
    IESize fPos;
};

}  // namespace ie
