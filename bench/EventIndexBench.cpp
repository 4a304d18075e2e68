// What the event index costs: looking up one camera's month in an index of 100,000 events (the
// browser's event list and the slider marks; target under 10 ms), counting a recording's events
// (the archive browser, once per recording), opening the index at start, and storing one
// motion event (Begin, a new peak with its snapshot, StillGoing, End). Beside the lookup, the
// same query with SQLite told not to use the index, which is what a table without it costs.
//
//   build/bench/event_index_bench [--benchmark_repetitions=5]
//
// The index is made once in a temporary folder: 16 cameras over 180 days, events of 5 to 120
// s at random moments, each with a snapshot of 3 KB (a small JPEG of the strongest picture).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "server/events/EventIndex.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace vyra {
namespace {

constexpr int kCameras = 16;
constexpr int kEvents = 100'000;
constexpr int kDays = 180;
constexpr std::size_t kSnapshotBytes = 3000;
const EventIndex::Time kFirstDay =
    EventIndex::Time(std::chrono::sys_days(std::chrono::year_month_day(
        std::chrono::year(2026), std::chrono::month(1), std::chrono::day(1))));
// The month looked up: the fourth of the six.
const EventIndex::Time kMonthStart = kFirstDay + std::chrono::days(90);
const EventIndex::Time kMonthEnd = kMonthStart + std::chrono::days(30);

class Seeded {
public:
    static Seeded& Get() {
        static Seeded seeded;
        return seeded;
    }
    const fs::path& Folder() const { return m_folder; }
    EventIndex& Index() { return *m_index; }

private:
    Seeded() {
        char pattern[] = "/tmp/event_index_bench_XXXXXX";
        m_folder = ::mkdtemp(pattern);
        m_index = std::make_unique<EventIndex>(m_folder);
        std::mt19937 random(7);
        std::uniform_int_distribution<long> moment(0, long(kDays) * 86'400'000L);
        std::uniform_int_distribution<int> camera(1, kCameras);
        std::uniform_int_distribution<int> length(5, 120);
        const std::string snapshot(kSnapshotBytes, '\x5a');
        for (int i = 0; i < kEvents; ++i) {
            const auto start = kFirstDay + std::chrono::milliseconds(moment(random));
            const auto id = m_index->Begin(kMotionEventKind, camera(random), start);
            m_index->UpdatePeak(id, 0.3, 10, 20, 40, 30, snapshot, start + 1s);
            m_index->End(id, start + std::chrono::seconds(length(random)));
        }
    }
    ~Seeded() {
        m_index.reset();
        std::error_code error;
        fs::remove_all(m_folder, error);
    }

    fs::path m_folder;
    std::unique_ptr<EventIndex> m_index;
};

void FindOneCamerasMonth(benchmark::State& state) {
    EventIndex& index = Seeded::Get().Index();
    EventQuery query;
    query.cameras = 1u << 4;  // camera 5
    query.from = kMonthStart;
    query.to = kMonthEnd;
    query.limit = 100'000;
    std::size_t found = 0;
    for (auto _ : state) {
        found = index.Find(query).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["events"] = static_cast<double>(found);
}
BENCHMARK(FindOneCamerasMonth)->Unit(benchmark::kMillisecond);

// The latest 50 of every camera, as the browser's list first shows them.
void FindLatestOfEveryCamera(benchmark::State& state) {
    EventIndex& index = Seeded::Get().Index();
    EventQuery query;
    query.limit = 50;
    for (auto _ : state) {
        benchmark::DoNotOptimize(index.Find(query));
    }
}
BENCHMARK(FindLatestOfEveryCamera)->Unit(benchmark::kMillisecond);

// The same month of the same camera in a table scanned whole.
void FindOneCamerasMonthWithoutTheIndex(benchmark::State& state) {
    const fs::path file = Seeded::Get().Folder() / EventIndex::kFileName;
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT id, kind, camera, start, end, peak, area_x, area_y, area_width, "
                       "area_height, text FROM events NOT INDEXED WHERE camera = 5 AND "
                       "start < ?2 AND end >= ?1 ORDER BY start DESC",
                       -1, &statement, nullptr);
    const auto ms = [](EventIndex::Time time) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch())
            .count();
    };
    std::size_t found = 0;
    for (auto _ : state) {
        sqlite3_reset(statement);
        sqlite3_bind_int64(statement, 1, ms(kMonthStart));
        sqlite3_bind_int64(statement, 2, ms(kMonthEnd));
        found = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ++found;
        }
    }
    state.counters["events"] = static_cast<double>(found);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
BENCHMARK(FindOneCamerasMonthWithoutTheIndex)->Unit(benchmark::kMillisecond);

// One recording of an hour, as each line of the archive browser asks.
void CountOneRecording(benchmark::State& state) {
    EventIndex& index = Seeded::Get().Index();
    for (auto _ : state) {
        benchmark::DoNotOptimize(index.Count(5, kMonthStart + 10h, kMonthStart + 11h));
    }
}
BENCHMARK(CountOneRecording)->Unit(benchmark::kMicrosecond);

void OpenTheIndex(benchmark::State& state) {
    const fs::path& folder = Seeded::Get().Folder();
    for (auto _ : state) {
        EventIndex index(folder);
        benchmark::DoNotOptimize(index.IsOpen());
    }
}
BENCHMARK(OpenTheIndex)->Unit(benchmark::kMillisecond);

void StoreOneMotionEvent(benchmark::State& state) {
    EventIndex& index = Seeded::Get().Index();
    const std::string snapshot(kSnapshotBytes, '\x33');
    auto start = kFirstDay + std::chrono::days(kDays + 1);
    for (auto _ : state) {
        const auto id = index.Begin(kMotionEventKind, 7, start);
        index.UpdatePeak(id, 0.5, 0, 0, 20, 20, snapshot, start + 1s);
        index.StillGoing(id, start + 5s);
        index.End(id, start + 12s);
        start += 1min;
    }
}
BENCHMARK(StoreOneMotionEvent)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vyra

BENCHMARK_MAIN();
