// What a bulk answer costs the small calls beside it on the program's connection: the storage's
// query of 20,000 objects read over and over on one thread while another makes small calls (a
// lookup, as the main page's models make, and the role query), against the same small calls
// alone; and where the bulk answer's time goes (the service building it, the transfer, the
// client's parse of the document and the decoding of the objects). Then the same reads from a
// service that accepts the second socket and never serves it (ctl hang-bulk on), with the
// program's own call timeout: the first reads wait for that socket to be given up, the later
// ones go over the main socket at once.
//
//   bulk_answer_bench [OBJECTS]   (default 20000; targets: a small call never waits behind a whole
//                                  answer: its slowest during a read far below the read's transfer
//                                  and parse; with the second socket unserved, every read answered
//                                  within the call's timeout)

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "codec.h"
#include "framing.h"
#include "remote/interfaces/backup.h"
#include "remote/interfaces/event_storer.h"
#include "remote/interfaces/policy.h"
#include "remote/interfaces/product_info.h"
#include "standin_service.h"
#include "state_codec.h"

namespace {

namespace codec = product_service::codec;
using Clock = std::chrono::steady_clock;
using vorn::bench::Percentile;
using vorn::bench::StandinService;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Breakdown {
    std::vector<double> firstByteMs, transferMs, parseMs, decodeMs;
    std::size_t bytes = 0;
};

// The bulk answer over a raw socket: request sent to first byte back, first byte to last, then
// the client's parse of the document and its decoding of the objects.
void MeasureBreakdown(const StandinService& service, Breakdown& figures) {
    std::string error;
    const int fd = codec::ConnectUnixSocket(service.socket(), 2000, &error);
    if (fd < 0) throw std::runtime_error(error);
    Json::Value request(Json::objectValue);
    request["id"] = 1;
    request["iface"] = qel::IQeltBackupManager::iid;
    request["slot"] = 3;
    request["args"]["filter"] = codec::EncodeQueryConditions(qel::QueryFilterBackup{});
    const std::string frame = codec::EncodeFrame(request);
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        codec::WriteAll(fd, frame.data(), frame.size());
        unsigned char header[4];
        if (::recv(fd, header, 4, MSG_WAITALL) != 4) throw std::runtime_error("no answer");
        figures.firstByteMs.push_back(MsSince(start));
        const auto first = Clock::now();
        std::string body(
            std::size_t(header[0]) << 24 | std::size_t(header[1]) << 16 | std::size_t(header[2]) << 8 | header[3],
            '\0');
        if (::recv(fd, body.data(), body.size(), MSG_WAITALL) != static_cast<ssize_t>(body.size()))
            throw std::runtime_error("short answer");
        figures.transferMs.push_back(MsSince(first));
        figures.bytes = body.size() + 4;
        const auto parse = Clock::now();
        Json::Value answer;
        if (!codec::ParseDocument(body, answer)) throw std::runtime_error("unparsable answer");
        figures.parseMs.push_back(MsSince(parse));
        const auto decode = Clock::now();
        const qel::BackupItems items = codec::DecodeBackupItems(answer["out"]["items"]);
        figures.decodeMs.push_back(MsSince(decode));
    }
    ::close(fd);
}

struct SmallCall {
    Clock::time_point start;
    double ms;
};

// Small calls one after another (a lookup, as the main page's models make, then the role query),
// until stop is set or count are made.
std::vector<SmallCall> MakeSmallCalls(ura::IServiceLocator* remote, const std::atomic<bool>& stop, std::size_t count) {
    ura::objptr_t<IProductInfoProvider> info;
    remote->GetInterface(IProductInfoProvider::iid, 0, ura::AsOut(info.Ref()));
    if (!info) throw std::runtime_error("no IProductInfoProvider");
    std::vector<SmallCall> calls;
    while (!stop.load() && calls.size() < count) {
        auto start = Clock::now();
        ura::objptr_t<qel::IPolicyProvider> policy;
        if (remote->GetInterface(qel::IPolicyProvider::iid, 0, ura::AsOut(policy.Ref())) < 0)
            throw std::runtime_error("a lookup failed");
        calls.push_back({start, MsSince(start)});
        start = Clock::now();
        std::int32_t role = 0;
        if (info->GetCurrentUserRole(role) < 0) throw std::runtime_error("the role query failed");
        calls.push_back({start, MsSince(start)});
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return calls;
}

std::vector<double> Times(const std::vector<SmallCall>& calls) {
    std::vector<double> ms;
    for (const SmallCall& call : calls) ms.push_back(call.ms);
    return ms;
}

// A storage's and an events' read made at once on two threads, as the Storage and Reports pages
// make them, then reads of the storage one after another: their times and whether each was
// answered.
void MeasureUnservedSecondSocket(const StandinService& service, long objects) {
    service.Ctl({"hang-bulk", "on"});
    vorn::bench::ServiceConnection program = vorn::bench::Connect(service);
    ura::objptr_t<qel::IQeltBackupManager> backup;
    ura::objptr_t<IEventStorer> store;
    program.remote->GetInterface(qel::IQeltBackupManager::iid, 0, ura::AsOut(backup.Ref()));
    program.remote->GetInterface(IEventStorer::iid, 0, ura::AsOut(store.Ref()));
    if (!backup || !store) throw std::runtime_error("no IQeltBackupManager or IEventStorer");
    const auto readStorage = [&](double& ms) {
        const auto start = Clock::now();
        qel::BackupItems items;
        const bool answered =
            backup->Query(qel::QueryFilterBackup{}, items) >= 0 && items.size() == static_cast<std::size_t>(objects);
        ms = MsSince(start);
        return answered;
    };
    double storageMs = 0;
    double eventsMs = 0;
    bool eventsAnswered = false;
    std::thread events([&] {
        const auto start = Clock::now();
        qel::EventStoreQuery query;
        query.limit = 100;
        ura::types::vector_t<qel::Event> list;
        eventsAnswered = store->Query(query, list, UserCred{}) >= 0;
        eventsMs = MsSince(start);
    });
    const bool storageAnswered = readStorage(storageMs);
    events.join();
    std::vector<double> later;
    bool laterAnswered = true;
    for (int i = 0; i < 5; ++i) laterAnswered = readStorage(later.emplace_back()) && laterAnswered;
    program.connection->Close();
    service.Ctl({"hang-bulk", "off"});
    std::printf("with the second socket accepted and never served (call timeout %d ms):\n",
                app_core::standin::CallTimeoutMs());
    std::printf("  first reads, at once: the %ld objects %.0f ms (%s), 100 events %.0f ms (%s)\n", objects, storageMs,
                storageAnswered ? "answered" : "FAILED", eventsMs, eventsAnswered ? "answered" : "FAILED");
    std::printf("  the objects read again, 5 times: median %.0f ms, max %.0f ms (%s)\n", Percentile(later, 0.5),
                Percentile(later, 1.0), laterAnswered ? "all answered" : "SOME FAILED");
    std::printf("  (target: every read answered within the call's timeout)\n");
}

void Print(const char* what, const std::vector<double>& ms) {
    std::printf("    %-44s median %7.2f ms, p99 %7.2f ms, max %7.2f ms (%zu calls)\n", what, Percentile(ms, 0.5),
                Percentile(ms, 0.99), Percentile(ms, 1.0), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    const long objects = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
    try {
        StandinService service(VORN_STANDIN_SERVICE, "empty");
        service.Ctl({"backup-add", std::to_string(objects)});

        Breakdown breakdown;
        MeasureBreakdown(service, breakdown);
        std::printf("the storage's query of %ld objects, %.1f MB on the wire, medians of 5:\n", objects,
                    static_cast<double>(breakdown.bytes) / 1e6);
        std::printf(
            "  service builds it (request to first byte) %.1f ms, transfer %.1f ms, client parse %.1f ms, "
            "decode %.1f ms\n",
            Percentile(breakdown.firstByteMs, 0.5), Percentile(breakdown.transferMs, 0.5),
            Percentile(breakdown.parseMs, 0.5), Percentile(breakdown.decodeMs, 0.5));

        vorn::bench::ServiceConnection program = vorn::bench::Connect(service);
        std::atomic<bool> stop{false};
        const std::vector<SmallCall> alone = MakeSmallCalls(program.remote.get(), stop, 2000);

        ura::objptr_t<qel::IQeltBackupManager> backup;
        program.remote->GetInterface(qel::IQeltBackupManager::iid, 0, ura::AsOut(backup.Ref()));
        if (!backup) throw std::runtime_error("no IQeltBackupManager");
        constexpr int kReads = 10;
        std::atomic<bool> bulkFailed{false};
        std::vector<std::pair<Clock::time_point, Clock::time_point>> reads;
        std::vector<SmallCall> during;
        std::thread small([&] { during = MakeSmallCalls(program.remote.get(), stop, SIZE_MAX); });
        for (int i = 0; i < kReads; ++i) {
            const auto start = Clock::now();
            qel::BackupItems items;
            if (backup->Query(qel::QueryFilterBackup{}, items) < 0 || items.size() != static_cast<std::size_t>(objects))
                bulkFailed = true;
            reads.emplace_back(start, Clock::now());
        }
        stop = true;
        small.join();
        program.connection->Close();

        // The slowest small call begun during each read.
        std::vector<double> worst, readMs;
        for (const auto& [begin, end] : reads) {
            double most = 0;
            for (const SmallCall& call : during)
                if (call.start >= begin && call.start < end) most = std::max(most, call.ms);
            worst.push_back(most);
            readMs.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
        }
        std::printf("small calls on the program's connection (through the loader library), one after another:\n");
        Print("alone", Times(alone));
        std::printf("  while %d reads of the %ld objects ran on another thread (each median %.0f ms)%s:\n", kReads,
                    objects, Percentile(readMs, 0.5), bulkFailed ? ", SOME FAILED" : "");
        Print("all of them", Times(during));
        std::printf("    the slowest begun during each read:          median %7.2f ms, max %7.2f ms\n",
                    Percentile(worst, 0.5), Percentile(worst, 1.0));
        std::printf("  p99 during / alone: %.1fx (target: a small call never waits behind a whole answer)\n",
                    Percentile(Times(during), 0.99) / std::max(Percentile(Times(alone), 0.99), 0.001));

        MeasureUnservedSecondSocket(service, objects);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bulk_answer_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
