#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Where a saved recording's bytes go: a file, or a test's double.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // Appends `count` bytes; false when they could not all be written (a full disk).
    virtual bool Append(const std::uint8_t* bytes, std::size_t count) = 0;
    // Overwrites bytes already appended, `offset` bytes from the start.
    virtual bool Overwrite(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) = 0;
};

// A file, created or truncated, written unbuffered: what was appended is in the file, so a
// process killed later leaves it readable.
class FileSink : public ByteSink {
  public:
    FileSink() = default;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    ~FileSink() override;
    // Empty on success, else why not.
    std::string Open(const std::string& path);
    bool Append(const std::uint8_t* bytes, std::size_t count) override;
    bool Overwrite(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) override;

  private:
    std::FILE* file_ = nullptr;
};
