// Byte streams: TStream (the abstract stream with a position), TFileStream over a file
// descriptor, TMemoryStream over a growable buffer and TStringStream over a string.
// Read and Write move up to the count asked and return how many bytes they moved;
// ReadBuffer and WriteBuffer move all or throw EReadError / EWriteError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/runtime/files/FileModel.h"

namespace Streams {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// File open modes: the low byte is the file model's mode byte (access in the low nibble,
// sharing in the high one); fmCreate (alone or with sharing bits) creates or empties the file.
// A stream without sharing bits is shared (deny none).
constexpr uint16_t fmOpenRead = FileModel::fmOpenRead;
constexpr uint16_t fmOpenWrite = FileModel::fmOpenWrite;
constexpr uint16_t fmOpenReadWrite = FileModel::fmOpenReadWrite;
constexpr uint16_t fmShareExclusive = FileModel::fmShareExclusive;
constexpr uint16_t fmShareDenyWrite = FileModel::fmShareDenyWrite;
constexpr uint16_t fmShareDenyNone = FileModel::fmShareDenyNone;
constexpr uint16_t fmCreate = 0xFF00;

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Moves the position; returns the new position.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size();
    // Cuts or extends the stream to newSize bytes.
    virtual void SetSize(int64_t newSize) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }

    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source's position (count 0: all of source from its start);
    // returns the bytes copied.
    int64_t CopyFrom(TStream& source, int64_t count);
    // All bytes from the current position to the end.
    std::string ReadAll();
};

class TFileStream : public TStream {
public:
    // Opens (or with fmCreate creates and empties) fileName through the file model (so the
    // name resolves without regard to case and share modes apply); throws EFOpenError or
    // EFCreateError carrying the numeric result.
    TFileStream(const std::string& fileName, uint16_t mode);
    ~TFileStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;

    const std::string& FileName() const { return fileName_; }
    int Handle() const { return file_.Handle(); }

private:
    std::string fileName_;
    FileModel::TFile file_;
};

class TMemoryStream : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t newSize) override;

    void Clear();
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);
    void LoadFromStream(TStream& source);
    void SaveToStream(TStream& dest);

    uint8_t* Memory() { return data_.data(); }
    const uint8_t* Memory() const { return data_.data(); }

private:
    std::vector<uint8_t> data_;
    int64_t pos_ = 0;
};

class TStringStream : public TStream {
public:
    explicit TStringStream(std::string data = {}) : data_(std::move(data)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t newSize) override;

    const std::string& DataString() const { return data_; }

private:
    std::string data_;
    int64_t pos_ = 0;
};

}  // namespace Streams
