// The program's side of one worker: the process, its request socket, its
// replies read through the channel's reader, the area its pages come in.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf/channel/pdfchannel.h"
#include "platform/pdf/vendorpdfcall.h"

namespace folio::pdf {

// Where a request's answer goes: the page's size and bands, its text, or
// what an opening found, and what the library said of the page's damaged
// streams and pictures.
struct TPDFAnswer {
    const TPDFBandStart* begin = nullptr;
    const TPDFBandRows* rows = nullptr;
    std::string* text = nullptr;
    TPDFOpened* opened = nullptr;
    std::map<std::string, std::string>* information = nullptr;
    std::string* damage = nullptr;
    std::string* streams = nullptr;
    std::string* notes = nullptr;
};

// A request as the program asks it: the head and its name (the PNG file,
// the information key).
struct TPDFRequest {
    TPDFRequestHead head;
    std::string name;
    // Whether b asks for the same work as this.
    bool Same(const TPDFRequest& b) const;
};

// The environment a worker is started with: env, the allocator's tuning
// for the worker's work put before any of the user's own.
std::vector<std::string> PDFWorkerEnvironment(const char* const* env);

struct TPDFWorker {
public:
    // A new worker from the program at path, or null with why.
    static TPDFWorker* Start(const std::string& program, std::string& why);
    ~TPDFWorker();
    TPDFWorker(const TPDFWorker&) = delete;
    TPDFWorker& operator=(const TPDFWorker&) = delete;

    // Whether the process still runs (as far as can be told at once).
    bool Alive();
    // Its requests end, so that it leaves by itself.
    void LetGo() noexcept;
    // Let go and waited for until by; one still there then is ended. It is
    // reaped either way, and never waited for without bound.
    void Leave(std::chrono::steady_clock::time_point by) noexcept;

    // Sends r with, when it opens the document, the file's name and
    // password and the descriptor of its bytes or file (-1: none). False
    // when the worker has gone.
    bool Send(TPDFRequest& r, std::string_view file, std::string_view password, int fd);
    // Asks for r ahead of the caller; false when the worker has gone.
    bool SendAhead(const TPDFRequest& r);
    // Reads the answer to the request sent last into answer, under the
    // budget's time limit and stop, the worker held to memoryBudget bytes
    // past its resting size; raises EPDFFailure on every failure.
    void Run(const TPDFBudget& budget, std::int64_t memoryBudget, const TPDFAnswer& answer);
    // Why the worker ended, once its replies have run dry.
    [[noreturn]] void Died();

    std::uint64_t document = 0;  // the document it has open (asked to open)
    // The file its last document was read from (empty: bytes): a worker
    // keeps that document read for a while after it is let go.
    std::string lastFile;
    bool broken = false;    // known to be unfit for another request
    bool hasAhead = false;  // a page asked ahead, whose answer waits in the pipe
    TPDFRequest ahead;
    bool HasArea() const { return fArea >= 0; }

private:
    TPDFWorker() = default;
    const std::uint8_t* View(std::uint64_t end);
    void Deliver(TPDFReply& m, const TPDFAnswer& answer);

    pid_t fPid = -1;
    int fRequests = -1, fReplies = -1;
    int fArea = -1;                       // the shared area, or -1 when rows come through the pipe
    const std::uint8_t* fView = nullptr;  // the area as mapped here
    std::uint64_t fViewSize = 0;
    int fStatm = -1;          // /proc/<pid>/statm, open while it runs
    bool fReady = false;      // it has said it is loaded
    std::int64_t fRest = -1;  // what it held as the request under way was sent
    std::uint32_t fSerial = 0;
    TPDFRequestKind fKind = TPDFRequestKind::Bands;  // the request sent last
    std::int64_t fPixelLimit = 0;
    int fPage = 0;         // of the request sent last
    bool fChecks = false;  // that request checks its page once drawn
    TPDFReplyReader fReader;
};

}  // namespace folio::pdf
