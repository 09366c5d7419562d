#pragma once

#include <cstdint>
#include <string>

// The command line of the live check.
struct ListenOptions {
    bool list = false;          // --list: the capture devices, then exit
    std::string device;         // --device NAME; empty: the default one
    std::uint64_t seconds = 0;  // --seconds N: stop after N seconds of captured frames; 0: never
    std::string save;           // --save FILE: also write what was captured as WAV
};

// Whether the arguments ask for the live check (--listen or --list anywhere).
bool WantsListen(int argc, char** argv);

// Parses `--listen [--device NAME] [--seconds N] [--save FILE]` or `--list`. False with
// `problem` set on anything else.
bool ParseListenOptions(int argc, char** argv, ListenOptions& options, std::string& problem);
