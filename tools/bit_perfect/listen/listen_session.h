#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>

#include "byte_sink.h"
#include "capture_source.h"

// How a listening ends, and what it reports.
struct ListenSettings {
    std::uint64_t seconds = 0;  // stop after this many seconds of captured frames; 0: never
    ByteSink* save = nullptr;   // also write what was captured, as WAV; null: no
    std::string saveName;       // the saved file's name, for messages
    bool statusLine = false;    // one status line a second on `err` (a terminal)
    std::function<bool()> stopRequested;  // polled between packets
};

// Exit statuses of a listening.
constexpr int kListenExact = 0;     // every frame since the tone began was exact
constexpr int kListenNotExact = 1;  // not: differences, capture glitches, or a failed device
constexpr int kListenNoStart = 2;   // capture or the saved file could not start

// Listens to `source` until a stop request, the time limit or the source's failure, feeding
// every frame to the bit-perfect check: each error a line on `out` as it is found, the verdict
// line at the end with the time listened; problems on `err`. The calling thread reads the
// device and nothing else; a thread of its own checks the frames, up to 20 s behind, so that
// the check's work does not hold up the device's next packet. Releases in order: the source
// (which stops the stream) first, then the saved file's sizes, then the check's verdict.
// A capture glitch leaves the frames it lost unchecked: the verdict is then "unproven" (or "no"
// for other differences), and the status 1. A source that fails ends the listening with its
// problem on `err`, the verdict on what was captured, and status 1.
int Listen(std::unique_ptr<CaptureSource> source, const ListenSettings& settings, std::ostream& out,
           std::ostream& err);
