/*
 * Completes an AVI file whose writing was broken off, working in place. It first walks the headers
 * to learn the streams and where the picture data starts, then steps through the data chunk by
 * chunk, building an index and counting per stream. Everything after the last whole chunk is cut
 * off, the index is appended, and the sizes and counts in the headers are filled in from what was
 * counted. Nothing is written until the scan has found at least one chunk of stream data.
 */
#include "server/engine/AviRepair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace vyra {
namespace {

using FourCc = std::array<char, 4>;

// avimux's index flags: every entry names its chunk by two characters of stream number and two
// of kind; pictures that decode on their own are also key frames.
constexpr std::uint32_t kIndexTwoCc = 0x02;
constexpr std::uint32_t kIndexKeyFrame = 0x10;
// Has the same value as the key frame flag but belongs to another field: this one goes into the
// main header, the other into an index entry.
constexpr std::uint32_t kHeaderHasIndex = 0x10;
constexpr std::uint32_t kHeaderInterleaved = 0x100;
// How much of a picture is read to tell whether it is a key frame.
constexpr std::size_t kPictureHead = 64;

// Owns the descriptor and closes it once, hence no copying. Reads and writes name their offset, so
// there is no file position to keep track of between calls.
class File {
public:
    // Opened for writing from the start, so a read-only file fails here and not halfway through
    // the repair. A missing file is not created.
    explicit File(const std::filesystem::path& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~File() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    std::uint64_t Size() const {
        struct stat info {};
        return ::fstat(m_fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    }
    // Whatever could be read at offset, up to length bytes.
    std::size_t Read(std::uint64_t offset, void* buffer, std::size_t length) const {
        // pread may deliver less than was asked for, so it is repeated until the buffer is full.
        // End of file and an error both end the loop, and the caller sees them as a short count.
        std::size_t done = 0;
        while (done < length) {
            const ssize_t got = ::pread(m_fd, static_cast<char*>(buffer) + done, length - done,
                                        static_cast<off_t>(offset + done));
            if (got <= 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        return done;
    }
    // False means that not everything was written; some of the bytes may already be in the file.
    bool Write(std::uint64_t offset, const void* buffer, std::size_t length) const {
        std::size_t done = 0;
        while (done < length) {
            const ssize_t put = ::pwrite(m_fd, static_cast<const char*>(buffer) + done,
                                         length - done, static_cast<off_t>(offset + done));
            if (put <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(put);
        }
        return true;
    }
    // AVI numbers are stored lowest byte first, whatever the machine uses: 0x01020304 becomes 04
    // 03 02 01.
    bool WriteWord(std::uint64_t offset, std::uint32_t value) const {
        const std::array<unsigned char, 4> bytes = {
            static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
        return Write(offset, bytes.data(), bytes.size());
    }
    std::optional<std::uint32_t> ReadWord(std::uint64_t offset) const {
        std::array<unsigned char, 4> bytes{};
        if (Read(offset, bytes.data(), bytes.size()) != bytes.size()) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
               static_cast<std::uint32_t>(bytes[2]) << 16 |
               static_cast<std::uint32_t>(bytes[3]) << 24;
    }
    std::optional<FourCc> ReadFourCc(std::uint64_t offset) const {
        FourCc code{};
        if (Read(offset, code.data(), code.size()) != code.size()) {
            return std::nullopt;
        }
        return code;
    }
    bool Truncate(std::uint64_t size) const {
        return ::ftruncate(m_fd, static_cast<off_t>(size)) == 0;
    }
    bool Sync() const { return ::fsync(m_fd) == 0; }

private:
    int m_fd;
};

// All four characters count, blanks and case included, so the form type has to be compared as "AVI
// " with its trailing blank.
bool Is(const FourCc& code, std::string_view text) {
    return std::string_view(code.data(), code.size()) == text;
}

// The header fields are filled while the layout is read; chunks, bytes and largestChunk are
// counted later, during the scan of the data.
struct Stream {
    std::uint64_t header = 0;  // where the strh chunk's data starts
    bool video = false;
    bool mpeg4 = false;
    std::uint32_t sampleSize = 0;
    std::uint32_t chunks = 0;
    std::uint64_t bytes = 0;
    std::uint32_t largestChunk = 0;
};

// An offset of 0 stands for not found. That is unambiguous because the RIFF header itself occupies
// the start of the file.
struct Layout {
    std::uint64_t mainHeader = 0;      // where the avih chunk's data starts
    std::uint64_t extendedHeader = 0;  // dmlh's data, when there is one
    std::vector<Stream> streams;
    std::uint64_t movi = 0;  // where the movi LIST starts
    bool moviWhole = false;
    bool indexed = false;
    bool moreParts = false;
};

struct IndexEntry {
    FourCc code;
    std::uint32_t flags;
    std::uint32_t offset;
    std::uint32_t size;
};

// Only the character from the file is raised to upper case, so "xvid" matches, but a name added to
// this list must be in capitals.
bool IsMpeg4Part2(const FourCc& compression) {
    for (std::string_view name : {"DIVX", "XVID", "FMP4", "DX50", "MP4V"}) {
        if (std::equal(name.begin(), name.end(), compression.begin(), [](char a, char b) {
                return a == (b >= 'a' && b <= 'z' ? static_cast<char>(b - 'a' + 'A') : b);
            })) {
            return true;
        }
    }
    return false;
}

// An MPEG-4 part 2 picture is a key frame when its first picture start code says "intra".
bool IsIntraPicture(const unsigned char* head, std::size_t length) {
    // Five bytes are needed, four of start code and one more whose top two bits give the picture
    // type: 0x10 gives 0, an intra picture, and 0x50 gives 1, which is not. A start code beyond
    // the bytes supplied counts as no key frame.
    for (std::size_t i = 0; i + 4 < length; ++i) {
        if (head[i] == 0 && head[i + 1] == 0 && head[i + 2] == 1 && head[i + 3] == 0xB6) {
            return (head[i + 4] >> 6) == 0;
        }
    }
    return false;
}

// Relies on strh coming before strf, since the format is looked at only once the stream is known
// to be video. A list without strh adds no stream.
void ReadStreamList(const File& file, std::uint64_t at, std::uint64_t end, Layout& layout) {
    Stream stream;
    while (at + 8 <= end) {
        const auto code = file.ReadFourCc(at);
        const auto size = file.ReadWord(at + 4);
        if (!code || !size) {
            return;
        }
        if (Is(*code, "strh")) {
            stream.header = at + 8;
            const auto type = file.ReadFourCc(at + 8);
            stream.video = type && Is(*type, "vids");
            // The sample size lies 44 bytes into the stream header. If it cannot be read it
            // becomes 0, and the stream's length is then counted in chunks.
            stream.sampleSize = file.ReadWord(at + 8 + 44).value_or(0);
        } else if (Is(*code, "strf") && stream.video) {
            const auto compression = file.ReadFourCc(at + 8 + 16);
            stream.mpeg4 = compression && IsMpeg4Part2(*compression);
        }
        // Chunks start at even distances: a size of 5 moves on by 8 + 5 + 1 = 14 bytes, the last
        // one being padding that the size does not include.
        at += 8 + *size + (*size & 1);
    }
    if (stream.header != 0) {
        layout.streams.push_back(stream);
    }
}

// Streams are added in the order of their lists, and that position is the stream number which the
// data chunks refer to.
void ReadHeaderList(const File& file, std::uint64_t at, std::uint64_t end, Layout& layout) {
    while (at + 8 <= end) {
        const auto code = file.ReadFourCc(at);
        const auto size = file.ReadWord(at + 4);
        if (!code || !size) {
            return;
        }
        const std::uint64_t next = at + 8 + *size + (*size & 1);
        if (Is(*code, "avih")) {
            layout.mainHeader = at + 8;
        } else if (Is(*code, "LIST")) {
            const auto type = file.ReadFourCc(at + 8);
            if (type && Is(*type, "strl")) {
                ReadStreamList(file, at + 12, std::min(next, end), layout);
            } else if (type && Is(*type, "odml")) {
                // Only the first chunk inside the list is examined. Its data starts at 20: 12
                // bytes of list header and 8 of the chunk's own.
                const auto inner = file.ReadFourCc(at + 12);
                if (inner && Is(*inner, "dmlh")) {
                    layout.extendedHeader = at + 20;
                }
            }
        }
        at = next;
    }
}

std::optional<Layout> ReadLayout(const File& file, std::uint64_t fileSize, std::string& reason) {
    const auto riff = file.ReadFourCc(0);
    const auto form = file.ReadFourCc(8);
    if (!riff || !form || !Is(*riff, "RIFF") || !Is(*form, "AVI ")) {
        reason = "NOT AN AVI FILE";
        return std::nullopt;
    }
    Layout layout;
    // The first 12 bytes are the RIFF mark, its size and the form type. The size is not used, as
    // it may never have been filled in.
    std::uint64_t at = 12;
    while (at + 8 <= fileSize) {
        const auto code = file.ReadFourCc(at);
        const auto size = file.ReadWord(at + 4);
        if (!code || !size) {
            break;
        }
        const std::uint64_t next = at + 8 + *size + (*size & 1);
        if (Is(*code, "LIST")) {
            const auto type = file.ReadFourCc(at + 8);
            if (type && Is(*type, "hdrl")) {
                ReadHeaderList(file, at + 12, std::min(next, fileSize), layout);
            } else if (type && Is(*type, "movi")) {
                layout.movi = at;
                // The muxer fills in the list's size only at the end.
                layout.moviWhole = *size > 4 && next <= fileSize;
                if (!layout.moviWhole) {
                    break;
                }
            }
        } else if (Is(*code, "idx1")) {
            layout.indexed = true;
        } else if (Is(*code, "RIFF")) {
            layout.moreParts = true;
        }
        if (next > fileSize) {
            break;
        }
        at = next;
    }
    // The repair writes into the main header, each stream header and the movi list, so it cannot
    // do without any of them.
    if (layout.mainHeader == 0 || layout.streams.empty() || layout.movi == 0) {
        reason = "NO AVI HEADER";
        return std::nullopt;
    }
    return layout;
}

// A chunk of stream data: two digits of stream number and two letters of kind.
std::optional<std::size_t> StreamOf(const FourCc& code, std::size_t streams) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const std::string_view kind(code.data() + 2, 2);
    if (!digit(code[0]) || !digit(code[1]) ||
        (kind != "db" && kind != "dc" && kind != "wb" && kind != "pc" && kind != "tx")) {
        return std::nullopt;
    }
    // "01wb" gives 0 * 10 + 1 = 1, the second stream, and is refused when the header describes
    // only one.
    const std::size_t stream = static_cast<std::size_t>((code[0] - '0') * 10 + (code[1] - '0'));
    if (stream >= streams) {
        return std::nullopt;
    }
    return stream;
}

}  // namespace

// An early return gives its reason in the result and leaves the file as it was; only a failure
// while writing can leave it partly changed.
AviRepair RepairAvi(const std::filesystem::path& path) {
    AviRepair result;
    File file(path);
    if (!file.IsOpen()) {
        result.reason = "CANNOT BE OPENED";
        return result;
    }
    const std::uint64_t fileSize = file.Size();
    std::optional<Layout> found = ReadLayout(file, fileSize, result.reason);
    if (!found) {
        return result;
    }
    Layout& layout = *found;
    // A complete movi list followed by an index or a further RIFF part needs no work, so the file
    // is not written to.
    if (layout.moviWhole && (layout.indexed || layout.moreParts)) {
        result.outcome = AviRepair::Outcome::AlreadyWhole;
        return result;
    }
    if (layout.moreParts) {
        result.reason = "MORE THAN ONE RIFF PART";
        return result;
    }

    // Every whole chunk of the movi list, up to the first that is cut short or is no stream data.
    std::vector<IndexEntry> index;
    // Skips the list's mark, size and type to reach the first chunk.
    std::uint64_t at = layout.movi + 12;
    while (at + 8 <= fileSize) {
        // One read fetches the chunk header and the beginning of its data. Near the end of the
        // file fewer bytes arrive, and below 8 there is no complete header.
        std::array<unsigned char, 8 + kPictureHead> head{};
        const std::size_t got = file.Read(at, head.data(), head.size());
        if (got < 8) {
            break;
        }
        FourCc code;
        std::memcpy(code.data(), head.data(), 4);
        const std::uint32_t size =
            static_cast<std::uint32_t>(head[4]) | static_cast<std::uint32_t>(head[5]) << 8 |
            static_cast<std::uint32_t>(head[6]) << 16 | static_cast<std::uint32_t>(head[7]) << 24;
        const std::uint64_t next = at + 8 + size + (size & 1);
        // Filler and partial index chunks are stepped over: they stay in the file but get no index
        // entry.
        const bool skipped = Is(code, "JUNK") || (code[0] == 'i' && code[1] == 'x');
        const auto stream = StreamOf(code, layout.streams.size());
        // In a file of 1000 bytes, a chunk at 900 with 92 bytes of data ends exactly at 1000 and
        // is kept; with 93 it is cut short and ends the scan. The last test keeps every offset
        // within the 32 bits that an index entry has for it.
        if ((!stream && !skipped) || at + 8 + size > fileSize || next > 0xFFFFFFFFu) {
            break;
        }
        if (stream) {
            Stream& owner = layout.streams[*stream];
            std::uint32_t flags = 0;
            if (owner.video) {
                // In the other video formats each picture is marked as a key frame. For MPEG-4 the
                // search is limited to the chunk's own data: a picture of 20 bytes is searched for
                // 20, even though the read went on into the next chunk.
                const bool key =
                    !owner.mpeg4 ||
                    IsIntraPicture(head.data() + 8, std::min<std::size_t>(size, got - 8));
                flags = kIndexTwoCc | (key ? kIndexKeyFrame : 0);
            }
            // The offset points at the chunk's header and counts from the start of the file, not
            // from the movi list.
            index.push_back({code, flags, static_cast<std::uint32_t>(at), size});
            ++owner.chunks;
            owner.bytes += size;
            owner.largestChunk = std::max(owner.largestChunk, size);
        }
        // If the last chunk has an odd size and its padding byte is missing, next lies one past
        // the end of the file.
        at = std::min(next, fileSize);
    }
    const std::uint64_t dataEnd = at;
    if (index.empty()) {
        result.reason = "NO PICTURES IN IT";
        return result;
    }

    // An index entry takes 16 bytes after an 8-byte chunk header: three entries make 56 bytes,
    // with 48 in the size field.
    std::vector<unsigned char> indexChunk(8 + 16 * index.size());
    auto put = [&indexChunk](std::size_t offset, std::uint32_t value) {
        for (int byte = 0; byte < 4; ++byte) {
            indexChunk[offset + byte] = static_cast<unsigned char>(value >> (8 * byte));
        }
    };
    std::memcpy(indexChunk.data(), "idx1", 4);
    put(4, static_cast<std::uint32_t>(16 * index.size()));
    for (std::size_t i = 0; i < index.size(); ++i) {
        std::memcpy(&indexChunk[8 + 16 * i], index[i].code.data(), 4);
        put(8 + 16 * i + 4, index[i].flags);
        put(8 + 16 * i + 8, index[i].offset);
        put(8 + 16 * i + 12, index[i].size);
    }
    const std::uint64_t total = dataEnd + indexChunk.size();
    const auto video = std::find_if(layout.streams.begin(), layout.streams.end(),
                                    [](const Stream& stream) { return stream.video; });
    // The picture count comes from the first video stream, or from the first stream when none is
    // video.
    const Stream& first = video != layout.streams.end() ? *video : layout.streams.front();
    // Flags already in the header are kept and only added to.
    const std::uint32_t flags = file.ReadWord(layout.mainHeader + 12).value_or(0) |
                                kHeaderHasIndex |
                                (layout.streams.size() > 1 ? kHeaderInterleaved : 0);
    // The index before the counts: a crash in between leaves a file this repairs again.
    bool written =
        file.Truncate(dataEnd) && file.Write(dataEnd, indexChunk.data(), indexChunk.size());
    // Neither size includes its own 8-byte header. With movi at 2000, data ending at 10000 and
    // three index entries, the total is 10056, the RIFF size 10048 and the list size 7992. The
    // first failed write prevents the later ones.
    written =
        written && file.WriteWord(4, static_cast<std::uint32_t>(total - 8)) &&
        file.WriteWord(layout.movi + 4, static_cast<std::uint32_t>(dataEnd - layout.movi - 8)) &&
        file.WriteWord(layout.mainHeader + 12, flags) &&
        file.WriteWord(layout.mainHeader + 16, first.chunks);
    // The extended header repeats the picture count in its first field, so both have to agree.
    if (layout.extendedHeader != 0) {
        written = written && file.WriteWord(layout.extendedHeader, first.chunks);
    }
    // With a sample size of 4, 16000 bytes give a length of 4000. The largest chunk goes into the
    // next field, which tells a player how big a buffer to use.
    for (const Stream& stream : layout.streams) {
        // A stream of fixed-size samples counts samples; any other counts its chunks.
        const std::uint64_t length =
            stream.sampleSize > 0 ? stream.bytes / stream.sampleSize : stream.chunks;
        written = written &&
                  file.WriteWord(stream.header + 32, static_cast<std::uint32_t>(length)) &&
                  file.WriteWord(stream.header + 36, stream.largestChunk);
    }
    // The data is flushed to disk before success is reported, so the caller renames the file only
    // after that.
    if (!written || !file.Sync()) {
        result.reason = "CANNOT BE WRITTEN";
        return result;
    }
    result.outcome = AviRepair::Outcome::Repaired;
    result.pictures = first.chunks;
    return result;
}

}  // namespace vyra
