// The bus's frame cutter fed by reads of different sizes. The cost per byte
// must stay flat whatever the read size and the frame size.
#include <benchmark/benchmark.h>

#include "velka/bus.h"
#include "velka/memory_transport.h"
#include "velka_interfaces/korvane_metrics_client.h"
#include "velka_interfaces/korvane_speaker_observer.h"

namespace {

using Bytes = std::vector<unsigned char>;
using velka::internal::Packet;

// Adds both callbacks into one total, which BM_SmallFrames compares with the number of frames it
// fed.
struct CountingSpeaker : Velka::KorvaneSpeakerObserver {
    void on_speaker(float, float, float, float, bool, bool, bool, bool, bool, bool) override { ++calls; }
    void on_ultrasound_level(float) override { ++calls; }
    size_t calls = 0;
};

struct CountingMetrics : Velka::KorvaneMetricsClient {
    void on_metrics(const Velka::KorvanePlatformMetrics&) override {}
    void on_startup_metrics(const Velka::KorvanePlatformStartupMetrics&) override {}
    // Only the name's length is added, so each frame of BM_LargeFrame contributes maxFrameBody -
    // 16; its second string does not show in the total.
    void on_error_metrics(const Velka::KorvanePlatformErrorMetrics& m) override { bytes += m.name.size(); }
    size_t bytes = 0;
};

void appendFrame(Bytes& stream, const Packet& body)
{
    // The prefix counts the body alone, not itself. At seven bits a byte, a body of up to 127
    // bytes gets a one-byte prefix.
    Packet prefix;
    prefix.serialize_unsigned(body.size());
    stream.insert(stream.end(), prefix.data(), prefix.data() + prefix.size());
    stream.insert(stream.end(), body.data(), body.data() + body.size());
}

// A bus in session with one peer that serves the two callback interfaces.
struct ReceivingBus {
    ReceivingBus()
    {
        // Receive types and services are registered before connect(), and the greeting is
        // delivered only after the transport reports the connection. speaker and metrics already
        // exist here, because member initialisers run before this body.
        bus.addReceiveType(velka::internal::typeIdKorvaneSpeakerObserver());
        bus.addReceiveType(velka::internal::typeIdKorvaneMetricsClient());
        bus.addLocalService(velka::internal::typeIdKorvaneSpeakerObserver(),
                            new velka::internal::KorvaneSpeakerObserverSkeleton(speaker));
        bus.addLocalService(velka::internal::typeIdKorvaneMetricsClient(),
                            new velka::internal::KorvaneMetricsClientSkeleton(metrics));
        bus.connect(nullptr, nullptr, nullptr);
        transport.reportConnected();
        Bytes greeting = {0x56, 0x45, 0x4C, 0x4B, 0x41, 0x0A, 0x1B};
        Packet introduction;
        introduction.serialize_stringset(
            {velka::internal::typeIdKorvaneSpeakerObserver(), velka::internal::typeIdKorvaneMetricsClient()});
        introduction.serialize_stringset({});
        // The introduction is framed like any later message, while the bytes ahead of it in
        // greeting carry no length prefix.
        appendFrame(greeting, introduction);
        transport.reportReceived(greeting);
    }

    // A type's receive index is its rank among the two ids.
    static unsigned indexOf(const velka::TypeId& type)
    {
        // With two ids, the rank is 1 when the other id sorts first and 0 otherwise. type must be
        // one of the two, and a third id in the introduction would invalidate this shortcut.
        const velka::TypeId other = type == velka::internal::typeIdKorvaneSpeakerObserver()
                                        ? velka::internal::typeIdKorvaneMetricsClient()
                                        : velka::internal::typeIdKorvaneSpeakerObserver();
        return other < type ? 1 : 0;
    }

    void feed(const Bytes& stream, size_t chunk)
    {
        // chunk must not be zero, or done would never advance. The last piece is cut short: 10
        // bytes in chunks of 4 arrive as 4, 4 and 2.
        for (size_t done = 0; done < stream.size(); done += chunk)
            transport.reportReceived(stream.data() + done, std::min(chunk, stream.size() - done));
    }

    // Declared before bus, which is built from it, so it is initialised first and destroyed last
    // of the two.
    velka::MemoryTransport transport;
    velka::Bus bus{transport};
    std::shared_ptr<CountingSpeaker> speaker = std::make_shared<CountingSpeaker>();
    std::shared_ptr<CountingMetrics> metrics = std::make_shared<CountingMetrics>();
};

void BM_SmallFrames(benchmark::State& state)
{
    ReceivingBus receiver;
    const unsigned index = ReceivingBus::indexOf(velka::internal::typeIdKorvaneSpeakerObserver());
    Bytes stream;
    for (int i = 0; i < 10000; ++i) {
        Packet call;
        call.serialize_unsigned(index);
        call.serialize_unsigned(1);
        call.serialize_unsigned(2);
        call.serialize_float(0.5f);
        appendFrame(stream, call);
    }
    for (auto _ : state)
        receiver.feed(stream, static_cast<size_t>(state.range(0)));
    // The receiver lives for the whole run, so its count covers all iterations: 3 iterations must
    // give 30000 calls.
    if (receiver.speaker->calls != 10000 * static_cast<size_t>(state.iterations()))
        state.SkipWithError("calls lost");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}

void BM_LargeFrame(benchmark::State& state)
{
    ReceivingBus receiver;
    const unsigned index = ReceivingBus::indexOf(velka::internal::typeIdKorvaneMetricsClient());
    Packet call;
    call.serialize_unsigned(index);
    call.serialize_unsigned(1);
    call.serialize_unsigned(3);
    // The 16 bytes held back leave room in the body for the three numbers, the strings' own
    // encoding and the short second string.
    call.serialize_string(std::string(velka::Bus::maxFrameBody - 16, 'm'));
    call.serialize_string("1");
    Bytes stream;
    appendFrame(stream, call);
    for (auto _ : state)
        receiver.feed(stream, 4096);
    if (receiver.metrics->bytes != (velka::Bus::maxFrameBody - 16) * static_cast<size_t>(state.iterations()))
        state.SkipWithError("frame lost");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}

} // namespace

// The argument is the read size: 1 delivers every byte separately, while 4096 hands over many
// frames at once.
BENCHMARK(BM_SmallFrames)->Arg(1)->Arg(7)->Arg(4096);
BENCHMARK(BM_LargeFrame)->Unit(benchmark::kMillisecond);
