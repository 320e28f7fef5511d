#include "tumbel_sim/spi_sensor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <string>
#include <unistd.h>

namespace tumbel_sim {

namespace {
constexpr unsigned long spi_message_1 = 0x40206B00;
static_assert(SPI_IOC_MESSAGE(1) == spi_message_1);
} // namespace

SpiSensor::SpiSensor() : ops_{open, close, ioctl, poll, read, write, this} {}

SpiSensor::~SpiSensor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

uint8_t SpiSensor::reg(uint16_t address) const
{
    std::lock_guard<std::mutex> hold(lock_);
    auto it = registers_.find(address);
    return it == registers_.end() ? 0 : it->second;
}

std::vector<uint8_t> SpiSensor::bytes() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return bytes_;
}

void SpiSensor::clear_bytes()
{
    std::lock_guard<std::mutex> hold(lock_);
    bytes_.clear();
}

void SpiSensor::set_failing(bool failing)
{
    std::lock_guard<std::mutex> hold(lock_);
    failing_ = failing;
}

bool SpiSensor::device_open() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return fd_ >= 0;
}

int SpiSensor::open(void* ctx, const char* path, int)
{
    auto* self = static_cast<SpiSensor*>(ctx);
    std::lock_guard<std::mutex> hold(self->lock_);
    if (path == nullptr || std::string(path) != DEVICE) {
        errno = ENOENT;
        return -1;
    }
    if (self->fd_ >= 0) {
        errno = EBUSY;
        return -1;
    }
    // A real descriptor number, so that nobody else is given it meanwhile.
    self->fd_ = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    return self->fd_;
}

int SpiSensor::close(void* ctx, int fd)
{
    auto* self = static_cast<SpiSensor*>(ctx);
    std::lock_guard<std::mutex> hold(self->lock_);
    if (fd < 0 || fd != self->fd_) {
        errno = EBADF;
        return -1;
    }
    self->fd_ = -1;
    return ::close(fd);
}

int SpiSensor::ioctl(void* ctx, int fd, unsigned long request, void* arg)
{
    auto* self = static_cast<SpiSensor*>(ctx);
    std::lock_guard<std::mutex> hold(self->lock_);
    if (fd < 0 || fd != self->fd_) {
        errno = EBADF;
        return -1;
    }
    if (request != spi_message_1) {
        errno = ENOTTY;
        return -1;
    }
    if (self->failing_) {
        errno = EIO;
        return -1;
    }
    const auto* transfer = static_cast<const spi_ioc_transfer*>(arg);
    if (transfer->len != 4 || transfer->tx_buf == 0) {
        errno = EINVAL;
        return -1;
    }
    const auto* tx = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(transfer->tx_buf));
    self->bytes_.insert(self->bytes_.end(), tx, tx + 4);
    if (tx[0] == 0x81)
        self->registers_[static_cast<uint16_t>(tx[1] << 8 | tx[2])] = tx[3];
    return static_cast<int>(transfer->len);
}

int SpiSensor::poll(void*, struct pollfd*, nfds_t, int)
{
    errno = ENOTSUP;
    return -1;
}

ssize_t SpiSensor::read(void*, int, void*, size_t)
{
    errno = EINVAL;
    return -1;
}

ssize_t SpiSensor::write(void*, int, const void*, size_t)
{
    errno = EINVAL;
    return -1;
}

} // namespace tumbel_sim
