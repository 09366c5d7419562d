/*
 * WantsListen only looks for either flag anywhere; ParseListenOptions walks the arguments from the
 * first, letting each option with a value consume the next one, and only after the walk checks
 * that exactly one of --listen and --list was given and that --list stands alone.
 */
#include "listen_options.h"

#include <cstdlib>

bool WantsListen(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--listen" || arg == "--list") return true;
    }
    return false;
}

bool ParseListenOptions(int argc, char** argv, ListenOptions& options, std::string& problem) {
    bool listen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Without a following argument, a trailing --device, --save or --seconds falls through to
        // the unknown-or-incomplete error.
        const bool hasValue = i + 1 < argc;
        if (arg == "--listen") {
            listen = true;
        } else if (arg == "--list") {
            options.list = true;
        } else if (arg == "--device" && hasValue) {
            options.device = argv[++i];
            if (options.device.empty()) {
                problem = "--device needs a name";
                return false;
            }
        } else if (arg == "--save" && hasValue) {
            options.save = argv[++i];
            if (options.save.empty()) {
                problem = "--save needs a file";
                return false;
            }
        } else if (arg == "--seconds" && hasValue) {
            const std::string value = argv[++i];
            char* end = nullptr;
            // strtoull reads "-5" as a huge wrapped value, so a leading minus is rejected
            // separately, and *end catches trailing text such as "10s".
            const unsigned long long seconds = std::strtoull(value.c_str(), &end, 10);
            // At most a year: the frames it makes stay far from any counter's limit.
            if (value.empty() || value[0] == '-' || *end != '\0' || seconds == 0 ||
                seconds > 366ull * 86400) {
                problem = "--seconds takes a whole number of seconds from 1 to 31622400";
                return false;
            }
            options.seconds = seconds;
        } else {
            problem = "unknown or incomplete option " + arg;
            return false;
        }
    }
    // True when both were given or neither was.
    if (listen == options.list) {
        problem = "give either --listen or --list";
        return false;
    }
    // --device is still allowed with --list.
    if (options.list && (!options.save.empty() || options.seconds > 0)) {
        problem = "--list takes no other option";
        return false;
    }
    return true;
}
