// bit-perfect-check: whether a recording holds the 500 Hz tone exactly.
// Usage: bit-perfect-check [--help | --version] RECORDING.wav | -
//        bit-perfect-check --listen [--device NAME] [--seconds N] [--save FILE] | --list
// Prints one line, "bit-perfect: yes, ..." or "bit-perfect: no, ..."; exits 0 for yes, 1 for
// no, 2 when the file cannot be read (with the reason on standard error). Listening, it also
// prints each error as it is found, and exits 2 when capture cannot start.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "audio_input.h"
#include "capture_devices.h"
#include "check_input.h"
#include "console.h"
#include "listen_options.h"
#include "listen_session.h"
#include "stop_request.h"
#ifdef BIT_PERFECT_DEKKER_PRODUCTS
#include "tone/sine_paths.h"
#endif

#ifndef EXCLUSIVE_TONE_VERSION
// Used when the build defines no version; `--version` then prints it joined to the program name by
// string-literal concatenation.
#define EXCLUSIVE_TONE_VERSION "unknown"
#endif

namespace {

// Printed to standard output for `--help`, to standard error after a command line that does not
// parse, and after the reason when the listen options are rejected.
constexpr const char kUsage[] =
    "usage: bit-perfect-check RECORDING.wav\n"
    "       bit-perfect-check -            (reads the recording from standard input)\n"
    "Tells whether a recording holds the 500 Hz tone of exclusive-tone exactly, bit for bit.\n"
    "Reads WAV (RIFF, RF64, BW64): 16, 24 or 32-bit integer PCM or 32-bit float, any channels;\n"
    "other formats through a pipe, e.g.  sox rec.flac -t wav - | bit-perfect-check -\n"
    "Prints one line; exits 0 when bit-perfect, 1 when not, 2 when it cannot read the file.\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "usage: bit-perfect-check --listen [--device NAME] [--seconds N] [--save FILE]\n"
    "       bit-perfect-check --list\n"
    "Listens to a capture device at 48 kHz while the tone plays, and checks every frame as it\n"
    "arrives: each error is a line on standard output as it is found (time, capture frame, tone\n"
    "frame, what happened: missing, repeated, changed, capture glitch), then the verdict line\n"
    "with the time listened. Ends on Ctrl-C, after --seconds, or when the device fails.\n"
    "Exits 0 when every frame since the tone began was exact, 1 otherwise (a capture glitch\n"
    "leaves frames unchecked: 1, \"unproven\", without blaming the player), 2 when capture cannot\n"
    "start.\n"
    "  --device NAME  the capture device (default: the system's default; --list names them)\n"
    "  --seconds N    stop after N seconds of captured frames\n"
    "  --save FILE    also write what was captured as WAV (RF64 past 4 GB); on a write error\n"
    "                 it says so and goes on listening without saving\n"
    "  --list         the capture devices, each with its name and description\n";

// The progress line on a terminal: rewritten in place at most twice a second.
class Progress {
  public:
    // `last_` starts at `start_`, so the first line appears only half a second after construction:
    // a file checked in under 500 ms never shows one.
    explicit Progress(bool shown) : shown_(shown), start_(Clock::now()), last_(start_) {}

    void Show(std::uint64_t frames, std::uint64_t declared) {
        if (!shown_) return;
        const Clock::time_point now = Clock::now();
        // Throttles redraws: calls within 500 ms of the last drawn line return without writing
        // anything.
        if (now - last_ < std::chrono::milliseconds(500)) return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        // Position in the recording at 48 kHz: 3,000,000 frames are 62.5 s, printed as "00:01:02".
        const double position = static_cast<double>(frames) / 48000.0;
        char line[160];
        char share[16] = "";
        // A declared frame count of 0 (unknown length, e.g. a pipe) leaves `share` empty, so the
        // line starts with the time.
        if (declared > 0) {
            std::snprintf(share, sizeof share, "%3.0f%%  ",
                          100.0 * static_cast<double>(frames) / static_cast<double>(declared));
        }
        // The leading carriage return puts each line over the previous one; the trailing spaces
        // cover the tail of a previous line by that much.
        std::snprintf(line, sizeof line, "\r%s%02d:%02d:%02d of the recording  %.0f frames/s  ",
                      share, static_cast<int>(position / 3600),
                      static_cast<int>(position / 60) % 60, static_cast<int>(position) % 60,
                      seconds > 0 ? static_cast<double>(frames) / seconds : 0.0);
        std::fputs(line, stderr);
        // Records that a line is on screen, so `Clear` erases only when something was drawn.
        dirty_ = true;
    }

    void Clear() {
        // Carriage return, then the ANSI erase-to-end-of-line sequence, so the next output starts
        // on a blank line.
        if (dirty_) std::fputs("\r\x1b[K", stderr);
        dirty_ = false;
    }

  private:
    using Clock = std::chrono::steady_clock;
    bool shown_;
    bool dirty_ = false;
    Clock::time_point start_, last_;
};

// Either failure, opening the path or reading the WAV header through `AudioInput`, ends with the
// reason on standard error and status 2 before any checking.
int Check(const std::string& path) {
    FileStream stream;
    std::string problem = stream.Open(path);
    AudioInput input;
    if (problem.empty()) problem = input.Open(stream);
    if (!problem.empty()) {
        std::cerr << "bit-perfect-check: " << path << ": " << problem << '\n';
        return 2;
    }
    // Shown only when standard error is a terminal, so a redirected standard error gets no
    // carriage-return lines.
    Progress progress(StandardErrorIsTerminal());
    const CheckResult result =
        CheckInput(input, problem, [&progress](std::uint64_t frames, std::uint64_t declared) {
            progress.Show(frames, declared);
        });
    // Erased before any error or verdict, so neither is printed after a half-overwritten progress
    // line.
    progress.Clear();
    // `CheckInput` reports a read failure part-way through in `problem`; that gives status 2 even
    // though a result was produced.
    if (!problem.empty()) {
        std::cerr << "bit-perfect-check: " << path << ": " << problem << '\n';
        return 2;
    }
    // The input's note goes to standard error and does not change the exit status.
    if (!input.Note().empty())
        std::cerr << "bit-perfect-check: " << path << ": " << input.Note() << '\n';
    std::cout << VerdictLine(result) << std::endl;
    return result.bitPerfect ? 0 : 1;
}

int RunListen(int argc, char** argv) {
    ListenOptions options;
    std::string problem;
    // Rejected options print the reason and the whole usage text, and exit 2.
    if (!ParseListenOptions(argc, argv, options, problem)) {
        std::cerr << "bit-perfect-check: " << problem << '\n' << kUsage;
        return 2;
    }
    if (options.list) {
        if (ListCaptureDevices(std::cout, problem)) return 0;
        std::cerr << "bit-perfect-check: " << problem << '\n';
        return 2;
    }
    // Installed before the file and the device are opened; `Listen` polls `StopRequested` through
    // `settings` to end on Ctrl-C.
    InstallStopHandler();
    // Opened before the device, so that a file that cannot be written costs no capture.
    FileSink file;
    ListenSettings settings;
    settings.seconds = options.seconds;
    settings.statusLine = StandardErrorIsTerminal();
    settings.stopRequested = StopRequested;
    // An empty `--save` value means no saving; `settings.save` then stays unset.
    if (!options.save.empty()) {
        problem = file.Open(options.save);
        if (!problem.empty()) {
            std::cerr << "bit-perfect-check: " << problem << '\n';
            return kListenNoStart;
        }
        settings.save = &file;
        settings.saveName = options.save;
    }
    std::string warning;
    // A warning may come with a device that opened, so it is printed before `source` is tested.
    std::unique_ptr<CaptureSource> source = OpenCaptureDevice(options.device, problem, warning);
    if (!warning.empty()) std::cerr << "bit-perfect-check: warning: " << warning << '\n';
    if (!source) {
        std::cerr << "bit-perfect-check: " << problem << '\n';
        return kListenNoStart;
    }
    std::cerr << "bit-perfect-check: listening: " << source->Description() << '\n';
    // `Listen` takes ownership of the source; its return value is the exit status.
    return Listen(std::move(source), settings, std::cout, std::cerr);
}

int Run(int argc, char** argv) {
    // Tested first, so any command line that `WantsListen` accepts goes to listening even if it
    // also holds `--help`.
    if (WantsListen(argc, argv)) return RunListen(argc, argv);
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::cout << kUsage;
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::cout << "bit-perfect-check " EXCLUSIVE_TONE_VERSION "\n";
        return 0;
    }
    // Rejects anything but one non-empty argument that is not an option: "-x" is refused, while a
    // bare "-" passes and reads standard input.
    if (argc != 2 || argv[1][0] == '\0' || (argv[1][0] == '-' && argv[1][1] != '\0')) {
        std::cerr << kUsage;
        return 2;
    }
    return Check(argv[1]);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef BIT_PERFECT_DEKKER_PRODUCTS
    // The test build: the sine's products in Dekker's plain double operations, whatever the
    // processor, so that both arithmetics check recordings where the processor has FMA.
    UseSineProducts(SineProducts::kDekker);
#endif
    const int status = Run(argc, argv);
    // The pause comes after `Run`, so the status is decided and every line printed before the
    // program waits.
    if (OwnsItsConsole()) {
        // Started from Explorer: the console closes with the program, so the verdict would
        // vanish unread.
        std::cerr << "Press Enter to close this window.";
        std::cin.get();
    }
    return status;
}
