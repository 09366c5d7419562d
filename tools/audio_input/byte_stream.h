#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Bytes read in order, from a file, standard input or memory: the reader never seeks, so a pipe
// serves as well as a file.
class ByteStream {
  public:
    virtual ~ByteStream() = default;
    // Reads up to `count` bytes; fewer only at the end of the stream (or on a read error).
    virtual std::size_t Read(std::uint8_t* out, std::size_t count) = 0;
    // Whether a read failed for a reason other than the end of the stream.
    virtual bool Failed() const { return false; }
    // The stream's whole length when known before reading (a regular file), else 0.
    virtual std::uint64_t KnownLength() const { return 0; }
};

// A file by path, or standard input for "-" (switched to binary mode on Windows).
class FileStream : public ByteStream {
  public:
    FileStream() = default;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;
    ~FileStream() override;
    // Empty on success, else why not.
    std::string Open(const std::string& path);
    std::size_t Read(std::uint8_t* out, std::size_t count) override;
    bool Failed() const override;
    std::uint64_t KnownLength() const override { return length_; }

  private:
    std::FILE* file_ = nullptr;
    bool owned_ = false;
    std::uint64_t length_ = 0;
};

// Bytes already in memory; the stream does not copy them, so they must outlive it.
class MemoryStream : public ByteStream {
  public:
    MemoryStream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t Read(std::uint8_t* out, std::size_t count) override;
    std::uint64_t KnownLength() const override { return size_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};
