// A device file under the system root that production code maps as it maps
// the real device: a sparse regular file, mapped MAP_SHARED at the device's
// own offsets, so writes from any process are seen by all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace board {

// A mapped window of a device file, unmapped when the object goes.
class MappedRegion {
public:
    MappedRegion() = default;
    MappedRegion(void* map, size_t map_length, size_t page_offset);
    ~MappedRegion();
    MappedRegion(MappedRegion&& other) noexcept;
    MappedRegion& operator=(MappedRegion&& other) noexcept;
    MappedRegion(const MappedRegion&) = delete;
    MappedRegion& operator=(const MappedRegion&) = delete;

    // The 32-bit register at byte `offset` from the window's start.
    volatile uint32_t& word(size_t offset) const;
    uint32_t read(size_t offset) const { return word(offset); }
    void write(size_t offset, uint32_t value) const { word(offset) = value; }
    uint8_t* bytes() const { return base_; }
    void fill(size_t offset, size_t length, uint32_t pattern) const;

private:
    void* map_ = nullptr;
    size_t map_length_ = 0;
    uint8_t* base_ = nullptr;
};

// A device file of a fixed size, created (sparse) when missing.
class DeviceFile {
public:
    // `logical` is the device's path on the camera ("/dev/mem").
    DeviceFile(const std::string& logical, uint64_t size);
    ~DeviceFile();
    DeviceFile(const DeviceFile&) = delete;
    DeviceFile& operator=(const DeviceFile&) = delete;

    MappedRegion map(uint64_t offset, size_t length) const;
    // Returns a range to zeros without allocating it, as at power-on; every
    // mapping sees the change.
    void zero(uint64_t offset, uint64_t length) const;
    const std::string& logical() const { return logical_; }

private:
    std::string logical_;
    int fd_ = -1;
};

} // namespace board
