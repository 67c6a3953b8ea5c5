// Throughput of the link layer: encoded bytes through the line decoder and the dispatcher to a
// listener (receive path), and messages from a user through the dispatcher into encoded bytes
// (send path). Bytes per second are the encoded bytes on the line.
#include "link/line_format.h"
#include "link/memory_line.h"
#include "link/mlp_dispatcher.h"
#include "transport/modem_resource.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct Tcounting_listener : TeventResource {
    explicit Tcounting_listener(Tmlp_dispatcher_resource& d) : d(d) {}
    void OnNotification(TeventResource*, int code) override {
        if (code == MLP_EVENT_MSG_ARRIVAL) {
            bytes += d.received_message()->len;
            d.release_received();
        }
    }
    Tmlp_dispatcher_resource& d;
    std::uint64_t bytes = 0;
};

// A stream of valid frames with random payloads of the given size, "mscp" encoded.
std::vector<std::uint8_t> frame_stream(std::size_t payload, std::size_t frames) {
    std::mt19937 rng(1);
    std::vector<std::uint8_t> out;
    std::uint8_t buf[MLP_MAX_ENCODED];
    for (std::size_t i = 0; i < frames; ++i) {
        std::vector<std::uint8_t> p(payload);
        for (auto& b : p)
            b = static_cast<std::uint8_t>(rng());
        p[0] = 0xF0;
        Tmlp_message m;
        build_message(m, 0, 1, MLP_PROTOCOL_GTP, p.data(), p.size());
        out.insert(out.end(), buf, buf + encode_mscp(m, buf));
    }
    return out;
}

// Feeds the stream in chunks of at most chunk bytes: feed(line, bytes, n) for each.
template <class Tline, class Tfeed>
void receive_path(benchmark::State& state, std::size_t chunk, Tfeed feed) {
    const auto stream = frame_stream(static_cast<std::size_t>(state.range(0)), 1000);
    Tline line;
    Tmlp_dispatcher_resource dispatcher;
    dispatcher.attach_transport(&line);
    Tcounting_listener listener(dispatcher);
    dispatcher.register_listener(&listener, MLP_PROTOCOL_GTP, 1);
    for (auto _ : state) {
        for (std::size_t at = 0; at < stream.size(); at += chunk)
            feed(line, stream.data() + at, std::min(chunk, stream.size() - at));
    }
    benchmark::DoNotOptimize(listener.bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

void feed_memory_line(Tmemory_line& line, const std::uint8_t* bytes, std::size_t n) {
    line.feed(bytes, n);
}

// TCP delivers blocks of up to 1024 bytes; the serial line one byte per read.
void BM_ReceivePath_Tcp(benchmark::State& state) {
    receive_path<Tmemory_line>(state, 1024, feed_memory_line);
}
void BM_ReceivePath_Serial(benchmark::State& state) {
    receive_path<Tmemory_line>(state, 1, feed_memory_line);
}

// The line resource's own decoding (OnRxData feeds OnComRX byte by byte), chunks of up to
// 1024 bytes as a TCP line delivers them.
void BM_ReceivePath_LineResource(benchmark::State& state) {
    receive_path<Tmodem_resource>(
        state, 1024, [](Tmodem_resource& line, const std::uint8_t* bytes, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i)
                line.OnComRX(bytes[i], i + 1 == n);
        });
}

void BM_SendPath(benchmark::State& state) {
    Tmemory_line line;
    Tmlp_dispatcher_resource dispatcher;
    dispatcher.attach_transport(&line);
    Tcounting_listener user(dispatcher);
    dispatcher.register_listener(&user, MLP_PROTOCOL_GTP, 1);
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(state.range(0)), 0x24);
    payload[0] = 0x54;
    Tmlp_message m;
    build_message(m, 1, 0, MLP_PROTOCOL_GTP, payload.data(), payload.size());
    line.output.reserve(1 << 20);
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        dispatcher.sendMessage(&user, &m);
        line.complete_send();
        if (line.output.size() > (1u << 19)) {
            bytes += line.output.size();
            line.output.clear();
        }
    }
    bytes += line.output.size();
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_EncodeMscp(benchmark::State& state) {
    Tmlp_message m;
    std::vector<std::uint8_t> payload(60, 0x41);
    build_message(m, 1, 0, MLP_PROTOCOL_GTP, payload.data(), payload.size());
    std::uint8_t out[MLP_MAX_ENCODED];
    std::size_t n = 0;
    for (auto _ : state) {
        n = encode_mscp(m, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

} // namespace

BENCHMARK(BM_ReceivePath_Tcp)->Arg(8)->Arg(60);
BENCHMARK(BM_ReceivePath_Serial)->Arg(60);
BENCHMARK(BM_ReceivePath_LineResource)->Arg(8)->Arg(60);
BENCHMARK(BM_SendPath)->Arg(8)->Arg(60);
BENCHMARK(BM_EncodeMscp);

BENCHMARK_MAIN();
