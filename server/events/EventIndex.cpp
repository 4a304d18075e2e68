#include "server/events/EventIndex.h"

#include <sqlite3.h>

#include <algorithm>
#include <system_error>

#include "platform/log/Log.h"

namespace vyra {

namespace {

using Milliseconds = std::int64_t;

Milliseconds ToMilliseconds(EventIndex::Time time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

EventIndex::Time FromMilliseconds(Milliseconds value) {
    return EventIndex::Time(
        std::chrono::duration_cast<EventIndex::Time::duration>(std::chrono::milliseconds(value)));
}

// Events are small rows; snapshots live in a table of their own so that lookups never page
// through pictures. `last_seen` is the latest moment the station said the event was going on,
// what an event left open by a kill is closed at. The (camera, start) index serves the lookups
// of cameras over a span, the (start) one those of every camera, newest first; the partial
// index finds the open events at once.
constexpr char kSchema[] = R"(
CREATE TABLE IF NOT EXISTS events(
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    camera INTEGER NOT NULL,
    start INTEGER NOT NULL,
    end INTEGER,
    last_seen INTEGER NOT NULL,
    peak REAL NOT NULL DEFAULT 0,
    area_x INTEGER NOT NULL DEFAULT 0,
    area_y INTEGER NOT NULL DEFAULT 0,
    area_width INTEGER NOT NULL DEFAULT 0,
    area_height INTEGER NOT NULL DEFAULT 0,
    text TEXT NOT NULL DEFAULT '',
    has_snapshot INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS events_by_camera ON events(camera, start);
CREATE INDEX IF NOT EXISTS events_by_start ON events(start);
CREATE INDEX IF NOT EXISTS events_open ON events(camera, start) WHERE end IS NULL;
CREATE TABLE IF NOT EXISTS snapshots(
    event INTEGER PRIMARY KEY,
    jpeg BLOB NOT NULL);
CREATE TRIGGER IF NOT EXISTS snapshots_follow AFTER DELETE ON events BEGIN
    DELETE FROM snapshots WHERE event = old.id;
END;
)";

constexpr char kColumns[] =
    "id, kind, camera, start, end, peak, area_x, area_y, area_width, area_height, text, "
    "has_snapshot";

// One prepared statement, reset after each use.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &m_statement,
                               nullptr) != SQLITE_OK) {
            m_statement = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return m_statement != nullptr; }
    sqlite3_stmt* Get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement = nullptr;
};

// Binds values to ?1, ?2, ... in order.
class Binder {
public:
    explicit Binder(sqlite3_stmt* statement) : m_statement(statement) {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    Binder& operator<<(std::int64_t value) {
        sqlite3_bind_int64(m_statement, ++m_next, value);
        return *this;
    }
    Binder& operator<<(int value) { return *this << static_cast<std::int64_t>(value); }
    Binder& operator<<(double value) {
        sqlite3_bind_double(m_statement, ++m_next, value);
        return *this;
    }
    Binder& operator<<(const std::string& value) {
        sqlite3_bind_text(m_statement, ++m_next, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }

private:
    sqlite3_stmt* m_statement;
    int m_next = 0;
};

IndexedEvent ReadEvent(sqlite3_stmt* row) {
    IndexedEvent event;
    event.id = sqlite3_column_int64(row, 0);
    const auto* kind = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
    event.kind = kind ? kind : "";
    event.camera = sqlite3_column_int(row, 2);
    event.start = FromMilliseconds(sqlite3_column_int64(row, 3));
    if (sqlite3_column_type(row, 4) != SQLITE_NULL) {
        event.end = FromMilliseconds(sqlite3_column_int64(row, 4));
    }
    event.peak = sqlite3_column_double(row, 5);
    event.areaX = sqlite3_column_int(row, 6);
    event.areaY = sqlite3_column_int(row, 7);
    event.areaWidth = sqlite3_column_int(row, 8);
    event.areaHeight = sqlite3_column_int(row, 9);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 10));
    event.text = text ? text : "";
    event.hasSnapshot = sqlite3_column_int(row, 11) != 0;
    return event;
}

// "camera IN (...)" for the cameras of a query's mask, or nothing for every camera.
std::string CameraCondition(std::uint32_t cameras) {
    if (cameras == 0) {
        return "1";
    }
    std::string list;
    for (int camera = 1; camera <= 32; ++camera) {
        if (cameras & (std::uint32_t{1} << (camera - 1))) {
            list += (list.empty() ? "" : ",") + std::to_string(camera);
        }
    }
    return "camera IN (" + list + ")";
}

}  // namespace

struct EventIndex::Database {
    static std::unique_ptr<Database> Open(const std::filesystem::path& file, std::string& why);

    sqlite3* db = nullptr;
    std::filesystem::path file;
    std::size_t maxEvents = 0;
    std::size_t eventCount = 0;
    // The longest span of any closed event: lookups over a span start their index range that
    // much earlier, so that they never walk a camera's whole history.
    Milliseconds longestClosed = 0;
    bool failureSaid = false;

    std::unique_ptr<Statement> begin, updatePeak, putSnapshot, stillGoing, end, snapshot;

    ~Database() {
        begin.reset();
        updatePeak.reset();
        putSnapshot.reset();
        stillGoing.reset();
        end.reset();
        snapshot.reset();
        sqlite3_close_v2(db);
    }

    bool Execute(const char* sql) {
        char* message = nullptr;
        const int result = sqlite3_exec(db, sql, nullptr, nullptr, &message);
        if (result != SQLITE_OK) {
            Failed(message ? message : sqlite3_errstr(result));
        }
        sqlite3_free(message);
        return result == SQLITE_OK;
    }

    // Runs a statement that returns no rows.
    bool Step(const Statement& statement) {
        const int result = sqlite3_step(statement.Get());
        sqlite3_reset(statement.Get());
        if (result != SQLITE_DONE && result != SQLITE_ROW) {
            Failed(sqlite3_errmsg(db));
            return false;
        }
        failureSaid = false;
        return true;
    }

    // Runs a deletion of events.
    void Forget(const Statement& statement) {
        if (Step(statement)) {
            eventCount -= std::min<std::size_t>(eventCount, sqlite3_changes(db));
        }
    }

    // A write that fails is said once until one succeeds again.
    void Failed(const std::string& why) {
        if (!failureSaid) {
            log::Error(log::Category::Record,
                       "the event index " + file.string() + " cannot be written: " + why);
            failureSaid = true;
        }
    }

    std::int64_t ScalarInt(const std::string& sql) {
        Statement statement(db, sql);
        if (!statement.Ok() || sqlite3_step(statement.Get()) != SQLITE_ROW) {
            return 0;
        }
        return sqlite3_column_int64(statement.Get(), 0);
    }

    void NoteSpan(Milliseconds start, Milliseconds end) {
        longestClosed = std::max(longestClosed, end - start);
    }

    // Beyond the cap the oldest events go, a slice at a time so that pruning is rare.
    void KeepWithinCap() {
        if (eventCount <= maxEvents) {
            return;
        }
        const std::size_t slice =
            std::min(maxEvents - 1, std::max<std::size_t>(1, maxEvents / 100));
        const std::size_t excess = eventCount - (maxEvents - slice);
        const std::string sql =
            "DELETE FROM events WHERE id IN (SELECT id FROM events ORDER BY id LIMIT " +
            std::to_string(excess) + ")";
        if (Execute(sql.c_str())) {
            eventCount -= static_cast<std::size_t>(sqlite3_changes(db));
            log::Info(log::Category::Record, "the event index holds at most " +
                                                 std::to_string(maxEvents) +
                                                 " events: the oldest went");
        }
    }
};

// Opens and sets up the database; null when the file is not a database of ours or cannot be
// made.
std::unique_ptr<EventIndex::Database> EventIndex::Database::Open(const std::filesystem::path& file,
                                                                 std::string& why) {
    auto database = std::make_unique<EventIndex::Database>();
    database->file = file;
    if (sqlite3_open_v2(file.c_str(), &database->db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        why = database->db ? sqlite3_errmsg(database->db) : "out of memory";
        return nullptr;
    }
    sqlite3_busy_timeout(database->db, 2000);
    // WAL survives a kill of the process with every committed write; NORMAL gives up only the
    // last moments before a power cut, never the file's consistency. 16 MB of cache hold the
    // rows and indexes of a full index, so lookups do not go to the file.
    char* message = nullptr;
    const int result = sqlite3_exec(database->db,
                                    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                                    "PRAGMA cache_size=-16384;",
                                    nullptr, nullptr, &message);
    if (result == SQLITE_OK) {
        sqlite3_free(message);
        message = nullptr;
        if (sqlite3_exec(database->db, kSchema, nullptr, nullptr, &message) == SQLITE_OK) {
            return database;
        }
    }
    why = message ? message : sqlite3_errmsg(database->db);
    sqlite3_free(message);
    return nullptr;
}

namespace {

bool IsUnreadableDatabase(const std::string& why) {
    return why.find("not a database") != std::string::npos ||
           why.find("malformed") != std::string::npos;
}

}  // namespace

EventIndex::EventIndex(const std::filesystem::path& videoFolder, std::size_t maxEvents) {
    const auto file = videoFolder / kFileName;
    std::string why;
    auto database = Database::Open(file, why);
    if (!database && IsUnreadableDatabase(why)) {
        // The index is not worth stopping the station for, and the file is kept for whoever
        // wants to look at it: it is moved aside and a new index begins.
        auto aside = file;
        aside += ".unreadable";
        std::error_code error;
        for (const char* suffix : {"-wal", "-shm"}) {
            auto companion = file;
            companion += suffix;
            std::filesystem::remove(companion, error);
        }
        std::filesystem::rename(file, aside, error);
        log::Error(log::Category::Record, "the event index " + file.string() + " is unreadable (" +
                                              why + "); it was moved to " + aside.string() +
                                              " and a new one begun");
        database = Database::Open(file, why);
    }
    if (!database) {
        log::Error(log::Category::Record, "the event index " + file.string() +
                                              " cannot be opened: " + why +
                                              "; the station goes on without it");
        return;
    }
    database->maxEvents = std::max<std::size_t>(1, maxEvents);
    auto& db = *database;
    db.begin = std::make_unique<Statement>(
        db.db,
        "INSERT INTO events(kind, camera, start, last_seen, text) VALUES(?1, ?2, ?3, ?3, ?4)");
    db.updatePeak = std::make_unique<Statement>(
        db.db,
        "UPDATE events SET peak = ?2, area_x = ?3, area_y = ?4, area_width = ?5, "
        "area_height = ?6, last_seen = max(last_seen, ?7), has_snapshot = max(has_snapshot, ?8) "
        "WHERE id = ?1 AND end IS NULL");
    db.putSnapshot = std::make_unique<Statement>(
        db.db,
        "INSERT OR REPLACE INTO snapshots(event, jpeg) SELECT id, ?2 FROM events WHERE id = ?1");
    db.stillGoing = std::make_unique<Statement>(
        db.db, "UPDATE events SET last_seen = max(last_seen, ?2) WHERE id = ?1 AND end IS NULL");
    db.end = std::make_unique<Statement>(
        db.db,
        "UPDATE events SET end = max(start, ?2), last_seen = max(start, ?2) WHERE id = ?1 AND "
        "end IS NULL RETURNING start, end");
    db.snapshot = std::make_unique<Statement>(db.db, "SELECT jpeg FROM snapshots WHERE event = ?1");
    for (const auto* statement : {db.begin.get(), db.updatePeak.get(), db.putSnapshot.get(),
                                  db.stillGoing.get(), db.end.get(), db.snapshot.get()}) {
        if (!statement->Ok()) {
            log::Error(log::Category::Record, "the event index " + file.string() +
                                                  " cannot be used: " + sqlite3_errmsg(db.db));
            return;
        }
    }
    // What a station that ended without closing its events left open ends at the last moment
    // it was known to be going on.
    if (db.Execute("UPDATE events SET end = last_seen WHERE end IS NULL")) {
        const auto closed = sqlite3_changes(db.db);
        if (closed > 0) {
            log::Info(log::Category::Record,
                      "events left open by the last run, now closed: " + std::to_string(closed));
        }
    }
    db.eventCount = static_cast<std::size_t>(db.ScalarInt("SELECT count(*) FROM events"));
    db.longestClosed = db.ScalarInt("SELECT coalesce(max(end - start), 0) FROM events");
    db.KeepWithinCap();
    m_database = std::move(database);
}

EventIndex::~EventIndex() = default;

namespace {

// Runs the work under the lock on the open database, for an event that was stored.
template <typename Database, typename Work>
void OnStoredEvent(std::mutex& lock, Database* database, std::int64_t id, Work&& work) {
    std::lock_guard guard(lock);
    if (database && id != 0) {
        work(*database);
    }
}

}  // namespace

bool EventIndex::IsOpen() const {
    std::lock_guard guard(m_lock);
    return m_database != nullptr;
}

std::int64_t EventIndex::Begin(const std::string& kind, int camera, Time start,
                               const std::string& text) {
    std::lock_guard guard(m_lock);
    if (!m_database) {
        return 0;
    }
    auto& db = *m_database;
    Binder(db.begin->Get()) << kind << camera << ToMilliseconds(start) << text;
    if (!db.Step(*db.begin)) {
        return 0;
    }
    ++db.eventCount;
    const auto id = sqlite3_last_insert_rowid(db.db);
    db.KeepWithinCap();
    return id;
}

void EventIndex::UpdatePeak(std::int64_t id, double peak, int areaX, int areaY, int areaWidth,
                            int areaHeight, const std::string& snapshotJpeg, Time at) {
    OnStoredEvent(m_lock, m_database.get(), id, [&](auto& db) {
        const bool withSnapshot = !snapshotJpeg.empty();
        Binder(db.updatePeak->Get())
            << id << std::clamp(peak, 0.0, 1.0) << areaX << areaY << areaWidth << areaHeight
            << ToMilliseconds(at) << int{withSnapshot};
        if (!withSnapshot) {
            db.Step(*db.updatePeak);
            return;
        }
        // The event says it has a snapshot only together with the snapshot itself.
        if (!db.Execute("BEGIN")) {
            return;
        }
        bool stored = db.Step(*db.updatePeak) && sqlite3_changes(db.db) > 0;
        if (stored) {
            sqlite3_stmt* put = db.putSnapshot->Get();
            sqlite3_reset(put);
            sqlite3_bind_int64(put, 1, id);
            sqlite3_bind_blob(put, 2, snapshotJpeg.data(), static_cast<int>(snapshotJpeg.size()),
                              SQLITE_TRANSIENT);
            stored = db.Step(*db.putSnapshot);
        }
        db.Execute(stored ? "COMMIT" : "ROLLBACK");
    });
}

void EventIndex::StillGoing(std::int64_t id, Time at) {
    OnStoredEvent(m_lock, m_database.get(), id, [&](auto& db) {
        Binder(db.stillGoing->Get()) << id << ToMilliseconds(at);
        db.Step(*db.stillGoing);
    });
}

void EventIndex::End(std::int64_t id, Time end) {
    OnStoredEvent(m_lock, m_database.get(), id, [&](auto& db) {
        sqlite3_stmt* statement = db.end->Get();
        Binder(statement) << id << ToMilliseconds(end);
        // The row it closed comes back, for the longest span; the next step finishes the update.
        if (sqlite3_step(statement) == SQLITE_ROW) {
            db.NoteSpan(sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1));
            db.Step(*db.end);
        } else if (sqlite3_reset(statement) != SQLITE_OK) {
            db.Failed(sqlite3_errmsg(db.db));
        }
    });
}

std::int64_t EventIndex::Record(const std::string& kind, int camera, Time when,
                                const std::string& text) {
    const auto id = Begin(kind, camera, when, text);
    End(id, when);
    return id;
}

std::vector<IndexedEvent> EventIndex::Find(const EventQuery& query) const {
    std::lock_guard guard(m_lock);
    std::vector<IndexedEvent> events;
    if (!m_database || query.limit == 0) {
        return events;
    }
    auto& db = *m_database;
    const Milliseconds from = ToMilliseconds(query.from);
    const Milliseconds to = ToMilliseconds(query.to);
    // Closed events that overlap the span start no earlier than the longest event before it;
    // open ones are few and found by their own index.
    const Milliseconds earliestStart =
        from > INT64_MIN + db.longestClosed ? from - db.longestClosed : INT64_MIN;
    const std::string cameras = CameraCondition(query.cameras);
    const std::string kind = query.kind.empty() ? "" : " AND kind = ?5";
    const std::string sql = std::string("SELECT ") + kColumns + " FROM events WHERE " + cameras +
                            " AND start >= ?1 AND start < ?2 AND end >= ?3" + kind +
                            " UNION ALL SELECT " + kColumns +
                            " FROM events INDEXED BY events_open WHERE end IS NULL AND " + cameras +
                            " AND start < ?2" + kind + " ORDER BY start DESC, id DESC LIMIT ?4";
    Statement statement(db.db, sql);
    if (!statement.Ok()) {
        db.Failed(sqlite3_errmsg(db.db));
        return events;
    }
    Binder binder(statement.Get());
    binder << earliestStart << to << from
           << static_cast<std::int64_t>(std::min<std::size_t>(query.limit, INT64_MAX));
    if (!query.kind.empty()) {
        binder << query.kind;
    }
    while (sqlite3_step(statement.Get()) == SQLITE_ROW) {
        events.push_back(ReadEvent(statement.Get()));
    }
    return events;
}

std::string EventIndex::Snapshot(std::int64_t id) const {
    std::lock_guard guard(m_lock);
    if (!m_database) {
        return {};
    }
    sqlite3_stmt* statement = m_database->snapshot->Get();
    Binder(statement) << id;
    std::string jpeg;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 0));
        jpeg.assign(bytes ? bytes : "",
                    static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
    }
    sqlite3_reset(statement);
    return jpeg;
}

std::size_t EventIndex::Count(int camera, Time from, Time to) const {
    std::lock_guard guard(m_lock);
    if (!m_database) {
        return 0;
    }
    auto& db = *m_database;
    Statement statement(db.db, std::string("SELECT count(*) FROM events WHERE ") +
                                   (camera == 0 ? "?3 = 0" : "camera = ?3") +
                                   " AND start >= ?1 AND start < ?2");
    if (!statement.Ok()) {
        return 0;
    }
    Binder(statement.Get()) << ToMilliseconds(from) << ToMilliseconds(to) << camera;
    if (sqlite3_step(statement.Get()) != SQLITE_ROW) {
        return 0;
    }
    return static_cast<std::size_t>(sqlite3_column_int64(statement.Get(), 0));
}

void EventIndex::ForgetRecording(int camera, Time from, Time to) {
    std::lock_guard guard(m_lock);
    if (!m_database) {
        return;
    }
    auto& db = *m_database;
    // An event that begins in the recording has lost the footage it would be played from.
    Statement statement(db.db,
                        "DELETE FROM events WHERE camera = ?1 AND start >= ?2 AND start < ?3");
    Binder(statement.Get()) << camera << ToMilliseconds(from) << ToMilliseconds(to);
    db.Forget(statement);
}

void EventIndex::ForgetBefore(Time moment) {
    std::lock_guard guard(m_lock);
    if (!m_database) {
        return;
    }
    auto& db = *m_database;
    Statement statement(db.db, "DELETE FROM events WHERE end < ?1");
    Binder(statement.Get()) << ToMilliseconds(moment);
    db.Forget(statement);
}

}  // namespace vyra
