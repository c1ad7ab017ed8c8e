// The workers a process keeps: started from the program foliopdfworker,
// lent to one document at a time and given back when it closes, kept idle
// for the next while they are sound, and let go once idle for a while: an
// idle program holds no worker's memory.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/pdf/channel/pdfprogramside.h"

namespace folio::pdf {

class TPDFPool {
public:
    static TPDFPool& Get();
    // A worker for the next document: one kept idle that still lives (one
    // whose last document was read from file first: it may still hold it
    // read), else a new one; null with why when none can be started.
    TPDFWorker* Lend(std::string& why, const std::string& file = {});
    // A worker back from its document: kept when sound and wanted, else
    // ended.
    void GiveBack(TPDFWorker* w) noexcept;
    // A worker started ahead of the first document, kept idle.
    void StartEarly();
    // The idle workers are told to end and are waited for later: their
    // ending overlaps the caller's own work.
    void LetIdleGo() noexcept;
    // Workers from here on come from program, the idle ones ended; empty
    // goes back to the installed worker. Only tests call it.
    void UseProgram(std::string program);
    // Idle workers are let go after idle instead of the usual while. Only
    // tests call it.
    void EndIdleAfter(std::chrono::milliseconds idle);

    ~TPDFPool();

private:
    TPDFPool();
    std::string Program();
    void EndIdle() noexcept;
    void CollectLeaving() noexcept;
    // Lets go of the workers idle for longer than the while, now and then.
    void Sweep();

    std::mutex fLock;
    std::vector<TPDFWorker*> fIdle;
    std::vector<std::chrono::steady_clock::time_point> fIdleSince;  // beside fIdle
    std::condition_variable fSweepWake;
    std::thread fSweeper;
    bool fEnding = false;
    std::chrono::milliseconds fIdleEnds;
    std::vector<TPDFWorker*> fLeaving;  // told to end, not yet waited for
    std::string fProgram;               // set by tests only
};

// Tests' stand-in for the worker program (pdfpool.cpp): a release program
// never calls it, and nothing outside the process can set it.
void PDFUseWorkerProgramForTests(std::string program);
// Tests' while after which idle workers are let go.
void PDFEndIdleWorkersAfterForTests(std::chrono::milliseconds idle);

}  // namespace folio::pdf
