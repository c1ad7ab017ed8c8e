// The engine's exception classes. Misuse and failures that are not tied to
// one file format raise EIEException; codecs raise their named subclasses.
#pragma once

#include <stdexcept>
#include <string>

namespace ie {

class EIEException : public std::runtime_error {
public:
    explicit EIEException(const std::string& msg) : std::runtime_error(msg) {}
};

class EIEJpegException : public EIEException {
public:
    using EIEException::EIEException;
};

class EIEPNGException : public EIEException {
public:
    using EIEException::EIEException;
};

class EIEJPEG2000Exception : public EIEException {
public:
    using EIEException::EIEException;
};

// A writer's coder reported an error it cannot go on from ("Error on
// creating PNG").
class EInvalidGraphic : public EIEException {
public:
    using EIEException::EIEException;
};

// A failure of the Deflate coder ("Error" on a negative zlib result).
// The zlib result is kept beside the message, so that a failure reason can
// name it (0 when the fault is our own, not a zlib result).
class EIEZLibException : public EIEException {
public:
    explicit EIEZLibException(const std::string& msg, int code = 0) : EIEException(msg), fCode(code) {}
    int Code() const noexcept { return fCode; }

private:
    int fCode;
};

}  // namespace ie
