/*
 * FileStream reads through a C stdio FILE, opened by path or taken as standard input for "-", and
 * records the length of regular files; MemoryStream hands out a caller's buffer from a moving
 * offset.
 */
#include "byte_stream.h"

#include <cstring>
#include <sys/stat.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

FileStream::~FileStream() {
    // Standard input was never marked as owned, so it is not closed.
    if (owned_) std::fclose(file_);
}

std::string FileStream::Open(const std::string& path) {
    if (path == "-") {
#ifdef _WIN32
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        file_ = stdin;
        return {};
    }
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) return "cannot open " + path;
    owned_ = true;
#ifdef _WIN32
    struct _stati64 status;
    // Pipes and devices are not regular files, so their length stays 0.
    if (_fstati64(_fileno(file_), &status) == 0 && (status.st_mode & _S_IFREG) != 0) {
        length_ = static_cast<std::uint64_t>(status.st_size);
    }
#else
    struct stat status;
    if (fstat(fileno(file_), &status) == 0 && S_ISREG(status.st_mode)) {
        length_ = static_cast<std::uint64_t>(status.st_size);
    }
#endif
    return {};
}

std::size_t FileStream::Read(std::uint8_t* out, std::size_t count) {
    return std::fread(out, 1, count, file_);
}

bool FileStream::Failed() const { return std::ferror(file_) != 0; }

std::size_t MemoryStream::Read(std::uint8_t* out, std::size_t count) {
    // Clamps the read to the bytes left, so a read at the end returns 0.
    const std::size_t taken = count < size_ - at_ ? count : size_ - at_;
    if (taken > 0) std::memcpy(out, data_ + at_, taken);
    at_ += taken;
    return taken;
}
