// Encoding and decoding costs of the velka packet per kind of value, with
// the same integers through Protocol Buffers' varint code for comparison.
#include <benchmark/benchmark.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <cstring>
#include <vector>

#include "velka/packet.h"
#include "velka_interfaces/records.h"

namespace {

using velka::internal::Packet;

// A value that takes `bytes` bytes in the unsigned code: the largest one.
unsigned unsignedOfLength(int bytes)
{
    return bytes >= 5 ? 0xFFFFFFFFu : (1u << (7 * bytes)) - 1;
}

// The largest magnitude of `bytes` bytes in the signed code, negated.
int signedOfLength(int bytes)
{
    return bytes >= 5 ? -2147483647 : -static_cast<int>((1u << (7 * bytes - 1)) - 1);
}

constexpr int valuesPerRun = 256;

// valuesPerRun different values of the same encoded length, read from
// memory: with one constant value the compiler may move the encoding out of
// the loop, more or less of it depending on unrelated inlining choices, and
// the figures then measure that rather than the code.
template <typename T>
std::vector<T> valuesLike(T largest)
{
    std::vector<T> values;
    for (int i = 0; i < valuesPerRun; ++i)
        values.push_back(static_cast<T>(largest > 0 ? largest - static_cast<T>(i % 64) / 2 : largest + i % 64 / 2));
    return values;
}

// The integer encoders write into one packet for the whole run, emptied
// before each pass by assigning an empty packet, which keeps the buffer; the
// protobuf side reuses one buffer the same way. A fresh packet per pass would
// add two or three allocations and copies as it grows, against a single
// allocation and zero-fill for the protobuf buffer, and the figures would
// compare buffer handling more than encoding.
void BM_EncodeUnsigned(benchmark::State& state)
{
    const auto v = valuesLike(unsignedOfLength(static_cast<int>(state.range(0))));
    const Packet empty;
    Packet p;
    for (auto _ : state) {
        p = empty;
        for (int i = 0; i < valuesPerRun; ++i)
            p.serialize_unsigned(v[i]);
        benchmark::DoNotOptimize(p.data());
        benchmark::DoNotOptimize(p.size());
    }
    state.SetItemsProcessed(state.iterations() * valuesPerRun);
}

// The same values through a writer that makes room for all of them once,
// as the generated encoders write a record's fixed-size fields: the peer of
// protobuf's array writer below, which writes unchecked into a buffer sized
// beforehand.
void BM_EncodeUnsignedWriter(benchmark::State& state)
{
    const auto v = valuesLike(unsignedOfLength(static_cast<int>(state.range(0))));
    const Packet empty;
    Packet p;
    for (auto _ : state) {
        p = empty;
        {
            auto out = p.writer(valuesPerRun * 5);
            for (int i = 0; i < valuesPerRun; ++i)
                out.serialize_unsigned(v[i]);
        }
        benchmark::DoNotOptimize(p.data());
        benchmark::DoNotOptimize(p.size());
    }
    state.SetItemsProcessed(state.iterations() * valuesPerRun);
}

// The integer decoders read from one packet for the whole run, given the
// bytes again before each pass by reset(), which keeps its buffer, as the
// bus does with each frame's body; the protobuf side copies the same bytes
// into a buffer it keeps. Both sides then pay the same copy and no
// allocation: a packet made per pass added one that the protobuf side
// lacks, a twentieth of a pass of one-byte values.
void BM_DecodeUnsigned(benchmark::State& state)
{
    Packet source;
    for (int i = 0; i < valuesPerRun; ++i)
        source.serialize_unsigned(unsignedOfLength(static_cast<int>(state.range(0))));
    Packet p;
    for (auto _ : state) {
        p.reset(source.data(), source.size());
        for (int i = 0; i < valuesPerRun; ++i)
            benchmark::DoNotOptimize(p.deserialize_unsigned());
    }
    state.SetItemsProcessed(state.iterations() * valuesPerRun);
}

void BM_EncodeSigned(benchmark::State& state)
{
    const auto v = valuesLike(signedOfLength(static_cast<int>(state.range(0))));
    const Packet empty;
    Packet p;
    for (auto _ : state) {
        p = empty;
        for (int i = 0; i < valuesPerRun; ++i)
            p.serialize_int(v[i]);
        benchmark::DoNotOptimize(p.data());
        benchmark::DoNotOptimize(p.size());
    }
    state.SetItemsProcessed(state.iterations() * valuesPerRun);
}

void BM_DecodeSigned(benchmark::State& state)
{
    Packet source;
    for (int i = 0; i < valuesPerRun; ++i)
        source.serialize_int(signedOfLength(static_cast<int>(state.range(0))));
    Packet p;
    for (auto _ : state) {
        p.reset(source.data(), source.size());
        for (int i = 0; i < valuesPerRun; ++i)
            benchmark::DoNotOptimize(p.deserialize_int());
    }
    state.SetItemsProcessed(state.iterations() * valuesPerRun);
}

// Protocol Buffers' varints carry the low group first; the sizes per value
// are the same as velka's unsigned code.
void BM_EncodeProtobufVarint(benchmark::State& state)
{
    const auto v = valuesLike(unsignedOfLength(static_cast<int>(state.range(0))));
    std::vector<uint8_t> out(valuesPerRun * 5);
    for (auto _ : state) {
        uint8_t* p = out.data();
        for (int i = 0; i < valuesPerRun; ++i)
            p = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(v[i], p);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(state.iterations() * valuesPerRun);
}

// The same values through protobuf's checked writer, which like a packet
// makes sure of room before each value; the array writer above writes
// unchecked into a buffer sized beforehand.
void BM_EncodeProtobufVarintStream(benchmark::State& state)
{
    const auto v = valuesLike(unsignedOfLength(static_cast<int>(state.range(0))));
    std::vector<uint8_t> out(valuesPerRun * 5);
    for (auto _ : state) {
        google::protobuf::io::ArrayOutputStream array(out.data(), static_cast<int>(out.size()));
        google::protobuf::io::CodedOutputStream stream(&array);
        for (int i = 0; i < valuesPerRun; ++i)
            stream.WriteVarint32(v[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(stream.ByteCount());
    }
    state.SetItemsProcessed(state.iterations() * valuesPerRun);
}

void BM_DecodeProtobufVarint(benchmark::State& state)
{
    std::vector<uint8_t> source(valuesPerRun * 5);
    uint8_t* end = source.data();
    for (int i = 0; i < valuesPerRun; ++i)
        end = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(
            unsignedOfLength(static_cast<int>(state.range(0))), end);
    const int size = static_cast<int>(end - source.data());
    std::vector<uint8_t> received(source.size());
    for (auto _ : state) {
        std::memcpy(received.data(), source.data(), static_cast<size_t>(size));
        google::protobuf::io::CodedInputStream in(received.data(), size);
        for (int i = 0; i < valuesPerRun; ++i) {
            uint32_t v;
            in.ReadVarint32(&v);
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(state.iterations() * valuesPerRun);
}

void BM_EncodeString(benchmark::State& state)
{
    const std::string s(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        Packet p;
        p.serialize_string(s);
        benchmark::DoNotOptimize(p.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_DecodeString(benchmark::State& state)
{
    Packet source;
    source.serialize_string(std::string(static_cast<size_t>(state.range(0)), 'x'));
    for (auto _ : state) {
        Packet p(source.data(), source.size());
        benchmark::DoNotOptimize(p.deserialize_string());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

std::vector<Velka::ObjectDetection> detections(size_t n)
{
    std::vector<Velka::ObjectDetection> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = {static_cast<int>(i), -0.5f + 0.01f * static_cast<float>(i), 0.1f, 0.08f, 90, 0, 'f', 0.4f, 1};
    return v;
}

void BM_EncodeDetections(benchmark::State& state)
{
    const auto v = detections(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        Packet p;
        velka::internal::serialize(p, v);
        benchmark::DoNotOptimize(p.data());
    }
}

void BM_DecodeDetections(benchmark::State& state)
{
    Packet source;
    velka::internal::serialize(source, detections(static_cast<size_t>(state.range(0))));
    for (auto _ : state) {
        Packet p(source.data(), source.size());
        std::vector<Velka::ObjectDetection> v;
        velka::internal::deserialize(p, v);
        benchmark::DoNotOptimize(v.data());
    }
}

Velka::KorvanePlatformMetrics platformMetrics()
{
    Velka::KorvanePlatformMetrics m{};
    m.revision.assign(1, 'C');
    m.value_sb1 = m.value_sb2 = m.value_sb3 = m.value_sb4 = -1;
    m.uptime_sb1 = m.uptime_mb = m.uptime = 86400;
    m.temp_sb1 = m.temp_mb_fpga = 52;
    m.power_mb_12V0_mW = 9100;
    m.load_15min = 0.8f;
    m.totalram = 2000000000u;
    m.freeram = 1200000000u;
    m.procs = 120;
    m.roll = 0.4f;
    m.pitch = -1.2f;
    return m;
}

void BM_EncodePlatformMetrics(benchmark::State& state)
{
    const auto m = platformMetrics();
    for (auto _ : state) {
        Packet p;
        velka::internal::serialize(p, m);
        benchmark::DoNotOptimize(p.data());
    }
}

void BM_DecodePlatformMetrics(benchmark::State& state)
{
    Packet source;
    velka::internal::serialize(source, platformMetrics());
    for (auto _ : state) {
        Packet p(source.data(), source.size());
        Velka::KorvanePlatformMetrics m;
        velka::internal::deserialize(p, m);
        benchmark::DoNotOptimize(m.pitch);
    }
}

} // namespace

BENCHMARK(BM_EncodeUnsigned)->DenseRange(1, 5);
BENCHMARK(BM_EncodeUnsignedWriter)->DenseRange(1, 5);
BENCHMARK(BM_DecodeUnsigned)->DenseRange(1, 5);
BENCHMARK(BM_EncodeProtobufVarint)->DenseRange(1, 5);
BENCHMARK(BM_EncodeProtobufVarintStream)->DenseRange(1, 5);
BENCHMARK(BM_DecodeProtobufVarint)->DenseRange(1, 5);
BENCHMARK(BM_EncodeSigned)->DenseRange(1, 5);
BENCHMARK(BM_DecodeSigned)->DenseRange(1, 5);
BENCHMARK(BM_EncodeString)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(BM_DecodeString)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(BM_EncodeDetections)->Arg(0)->Arg(10)->Arg(50);
BENCHMARK(BM_DecodeDetections)->Arg(0)->Arg(10)->Arg(50);
BENCHMARK(BM_EncodePlatformMetrics);
BENCHMARK(BM_DecodePlatformMetrics);
BENCHMARK_MAIN();
