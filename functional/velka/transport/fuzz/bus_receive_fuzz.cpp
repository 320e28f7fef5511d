// The bus's receive path as the codec link feeds it: salutation,
// introduction, framing and calls into the camera's controller skeleton.
// The first byte chooses the read size, so that the frame cutter also sees
// the stream in different chunks.
#include <cstdint>
#include <memory>

#include "eventlog/capture.h"
#include "eventlog/eventlog.h"
#include "velka/bus.h"
#include "velka/memory_transport.h"
#include "velka_interfaces/korvane_controller.h"
#include "velka_interfaces/korvane_observer.h"
#include "velka_interfaces/testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static evlog::Capture* quiet = new evlog::Capture;
    quiet->clear();
    if (size == 0)
        return 0;
    const size_t chunk = data[0] % 64 + 1;
    ++data;
    --size;

    velka::MemoryTransport transport;
    velka::Bus bus(transport);
    auto camera = std::make_shared<velka::testing::KorvaneControllerRecorder>();
    bus.addReceiveType(velka::internal::typeIdKorvaneController());
    bus.addTransmitType(velka::internal::typeIdKorvaneObserver());
    bus.addLocalService(velka::internal::typeIdKorvaneController(),
                        new velka::internal::KorvaneControllerSkeleton(camera));
    bus.connect(nullptr, nullptr, nullptr);
    transport.reportConnected();
    for (size_t done = 0; done < size && transport.listening(); done += chunk)
        transport.reportReceived(data + done, std::min(chunk, size - done));
    return 0;
}
