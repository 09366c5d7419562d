#include "byte_sink.h"

#include <cerrno>
#include <cstring>

namespace {

// Past 2 GB on every platform: a long listening grows the file without bound.
bool SeekTo(std::FILE* file, std::uint64_t offset, int whence) {
#ifdef _WIN32
    return _fseeki64(file, static_cast<__int64>(offset), whence) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), whence) == 0;
#endif
}

}  // namespace

FileSink::~FileSink() {
    if (file_ != nullptr) std::fclose(file_);
}

std::string FileSink::Open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) return "cannot create " + path + ": " + std::strerror(errno);
    // Unbuffered: a packet is a few kilobytes, and a write that fails (a full disk) fails at
    // once, so that the sizes written cover only frames that reached the file.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    return {};
}

bool FileSink::Append(const std::uint8_t* bytes, std::size_t count) {
    return std::fwrite(bytes, 1, count, file_) == count;
}

bool FileSink::Overwrite(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
    bool ok = SeekTo(file_, offset, SEEK_SET);
    ok = ok && std::fwrite(bytes, 1, count, file_) == count;
    return SeekTo(file_, 0, SEEK_END) && ok;
}
