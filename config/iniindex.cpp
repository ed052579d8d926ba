/*
 * Indexes the bytes of an INI file so that sections and keys can be found by case-insensitive name
 * without copying lines. Each header line, and each key line after the first header, becomes one
 * 64-bit entry holding its line's start offset, a section flag and the top bits of a hash of its
 * folded name. A lookup compares those hash bits first, and only on a match classifies the line
 * again and compares folded bytes. ReadIniIndex serves indexes from a single cache slot guarded by
 * a mutex and keyed by path and file stamp. RememberIniIndex puts just-written content into that
 * slot.
 */
#include "config/iniindex.h"

#include "config/cp1252.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <array>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// The low 40 bits hold the line offset and bit 40 is the section flag. Bits 41..63 hold the top 23
// bits of the 32-bit hash, because HashBits shifts right by 32 - 23 = 9 and then left by 41.
constexpr std::uint64_t kOffsetBits = 40;
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;
constexpr std::uint64_t kSectionFlag = std::uint64_t{1} << kOffsetBits;
constexpr unsigned kHashShift = kOffsetBits + 1;

// Each byte mapped to the lowest byte whose case-folded letter is the same.
const std::array<char, 256> &FoldTable()
{
    // Built once, on first use. The first pass folds each byte's Windows-1252 character. The
    // second pass maps each byte to the first byte with the same folded character, so 'a' (0x61)
    // and 'A' (0x41) both map to 0x41. The inner search always stops, at b itself at the latest.
    static const std::array<char, 256> table = [] {
        std::array<QChar, 256> folded{};
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            folded[b] = FromCp1252(QByteArrayView(&byte, 1)).toCaseFolded().at(0);
        }
        std::array<char, 256> result{};
        for (int b = 0; b < 256; ++b) {
            int first = 0;
            while (folded[first] != folded[b])
                ++first;
            result[b] = static_cast<char>(first);
        }
        return result;
    }();
    return table;
}

std::uint32_t HashFolded(QByteArrayView name)
{
    const std::array<char, 256> &fold = FoldTable();
    // Computes 32-bit FNV-1a over folded bytes. Folding again leaves folded bytes as they are, so
    // raw line text (as the constructor hashes it) and an IniName's folded text give the same hash
    // for the same name.
    std::uint32_t hash = 2166136261u;
    for (char c : name) {
        hash ^= static_cast<unsigned char>(fold[static_cast<unsigned char>(c)]);
        hash *= 16777619u;
    }
    return hash;
}

std::uint64_t HashBits(std::uint32_t hash)
{
    return std::uint64_t{hash >> (32 - (64 - kHashShift))} << kHashShift;
}

qsizetype Find(QByteArrayView text, char c, qsizetype from, qsizetype end)
{
    // An empty or inverted range finds nothing and never reaches memchr. A hit is returned as an
    // offset from the start of text, not from `from`.
    if (from >= end)
        return -1;
    const void *found = std::memchr(text.data() + from, c, static_cast<std::size_t>(end - from));
    return found ? static_cast<const char *>(found) - text.data() : -1;
}

void TrimRange(QByteArrayView text, qsizetype &begin, qsizetype &end)
{
    while (begin < end && IsIniBlank(text[begin]))
        ++begin;
    while (end > begin && IsIniBlank(text[end - 1]))
        --end;
}

} // namespace

bool IsIniBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v';
}

QByteArrayView TrimmedIni(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    TrimRange(text, begin, end);
    return text.sliced(begin, end - begin);
}

// Stores the trimmed name in folded form together with its hash. This makes it directly comparable
// with entries built from raw file lines.
IniName::IniName(QByteArrayView name)
{
    const QByteArrayView trimmed = TrimmedIni(name);
    const std::array<char, 256> &fold = FoldTable();
    folded.reserve(trimmed.size());
    for (char c : trimmed)
        folded.append(fold[static_cast<unsigned char>(c)]);
    hash = HashFolded(folded);
}

IniLine ClassifyIniLine(QByteArrayView text)
{
    IniLine line;
    // A NUL ends what a line says, as it ends the C string the Windows
    // functions would have handed over; the bytes after it are still kept.
    qsizetype end = Find(text, '\0', 0, text.size());
    if (end < 0)
        end = text.size();

    qsizetype begin = 0;
    while (begin < end && IsIniBlank(text[begin]))
        ++begin;
    // ";" starts a comment only as the first non-blank byte; later on a line it is part of the
    // name or value.
    if (begin == end || text[begin] == ';')
        return line;

    if (text[begin] == '[') {
        // A header without "]" names its section with the rest of the line.
        line.nameBegin = begin + 1;
        // Anything after "]" is ignored, so "[ab]x" names section "ab".
        line.nameEnd = Find(text, ']', line.nameBegin, end);
        if (line.nameEnd < 0)
            line.nameEnd = end;
        TrimRange(text, line.nameBegin, line.nameEnd);
        line.kind = IniLine::Kind::Section;
        return line;
    }

    // The first "=" splits the line, so "a=b=c" has key "a" and value "b=c". "=x" is a key with an
    // empty name.
    const qsizetype equals = Find(text, '=', begin, end);
    if (equals < 0)
        return line;
    line.nameBegin = begin;
    line.nameEnd = equals;
    TrimRange(text, line.nameBegin, line.nameEnd);
    line.valueBegin = equals + 1;
    line.valueEnd = end;
    TrimRange(text, line.valueBegin, line.valueEnd);
    line.kind = IniLine::Kind::Key;
    return line;
}

IniIndex::IniIndex(QByteArray data)
    : data_(std::move(data))
{
    const char *bytes = data_.constData();
    const qsizetype size = data_.size();
    // Every header or key has a "[" or "=", so this bounds the entries and
    // spares the copies of a growing vector.
    entries_.reserve(static_cast<std::size_t>(std::count_if(bytes, bytes + size, [](char c) { return c == '=' || c == '['; })));
    qsizetype start = 0;
    // A lone CR, a lone LF or a CRLF each end a line. The last line needs no line break.
    while (start < size) {
        qsizetype end = start;
        while (end < size && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        const QByteArrayView text(bytes + start, end - start);
        const IniLine line = ClassifyIniLine(text);
        // Key lines before the first header are skipped, since no section could own them.
        if (line.kind == IniLine::Kind::Section || (line.kind == IniLine::Kind::Key && !sections_.empty())) {
            const bool section = line.kind == IniLine::Kind::Section;
            const std::uint32_t hash = HashFolded(text.sliced(line.nameBegin, line.nameEnd - line.nameBegin));
            if (section)
                sections_.push_back(entries_.size());
            entries_.push_back(static_cast<std::uint64_t>(start) | (section ? kSectionFlag : 0) | HashBits(hash));
        }
        if (end < size)
            end += (bytes[end] == '\r' && end + 1 < size && bytes[end + 1] == '\n') ? 2 : 1;
        start = end;
    }
}

bool IniIndex::isSection(std::size_t entry) const
{
    return (entries_[entry] & kSectionFlag) != 0;
}

bool IniIndex::matches(std::size_t entry, const IniName &name) const
{
    // Masking out the offset and flag leaves only the hash bits. A mismatch is rejected without
    // reading the line. Because only 23 bits are kept, equal bits still need the byte comparison
    // below.
    if ((entries_[entry] & ~(kOffsetMask | kSectionFlag)) != HashBits(name.hash))
        return false;
    const QByteArrayView text = Text(entry);
    const IniLine line = ClassifyIniLine(text);
    const qsizetype length = line.nameEnd - line.nameBegin;
    if (length != name.folded.size())
        return false;
    const std::array<char, 256> &fold = FoldTable();
    for (qsizetype i = 0; i < length; ++i) {
        if (fold[static_cast<unsigned char>(text[line.nameBegin + i])] != name.folded[i])
            return false;
    }
    return true;
}

std::size_t IniIndex::FindSection(const IniName &name) const
{
    // sections_ is in file order, so the first of duplicate sections wins.
    for (std::size_t entry : sections_) {
        if (matches(entry, name))
            return entry;
    }
    return npos;
}

std::size_t IniIndex::FindKey(std::size_t section, const IniName &name) const
{
    // Scans only this section's keys, up to the next header. Keys under a later duplicate section
    // are never seen, and the first of duplicate keys wins.
    for (std::size_t entry = section + 1; entry < entries_.size() && !isSection(entry); ++entry) {
        if (matches(entry, name))
            return entry;
    }
    return npos;
}

std::size_t IniIndex::LastEntryOf(std::size_t section) const
{
    // sections_ ascends, so upper_bound finds the next header. With headers at entries 0 and 3 of
    // 5, section 0 ends at entry 2 and section 3 ends at entry 4. A section with no keys returns
    // its own header.
    const auto next = std::upper_bound(sections_.begin(), sections_.end(), section);
    return (next == sections_.end() ? entries_.size() : *next) - 1;
}

qsizetype IniIndex::LineBegin(std::size_t entry) const
{
    return static_cast<qsizetype>(entries_[entry] & kOffsetMask);
}

qsizetype IniIndex::TextEnd(std::size_t entry) const
{
    qsizetype end = LineBegin(entry);
    while (end < data_.size() && data_[end] != '\n' && data_[end] != '\r')
        ++end;
    return end;
}

qsizetype IniIndex::LineEnd(std::size_t entry) const
{
    // Includes the line break, counting CRLF as one break. Copying up to LineEnd therefore keeps
    // whole lines with their original endings.
    qsizetype end = TextEnd(entry);
    if (end < data_.size())
        end += (data_[end] == '\r' && end + 1 < data_.size() && data_[end + 1] == '\n') ? 2 : 1;
    return end;
}

QByteArrayView IniIndex::Text(std::size_t entry) const
{
    const qsizetype begin = LineBegin(entry);
    return QByteArrayView(data_.constData() + begin, TextEnd(entry) - begin);
}

namespace {

// Device and inode identify the file, so a replacement by rename shows even when size and times
// match.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    bool operator==(const FileStamp &) const = default;
};

std::int64_t Nanoseconds(const timespec &t)
{
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

std::optional<FileStamp> Stamp(const QByteArray &path)
{
    struct stat info {};
    // A missing or non-regular file gives no stamp, and no stamp ever satisfies the cached fast
    // path.
    if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileStamp{info.st_dev, info.st_ino, info.st_size, Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)};
}

std::int64_t Now()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

// File times come from a clock that advances in steps of milliseconds or, on
// some file systems, seconds; a change made later than this after the last
// one is certain to show in the change time, which no program can set.
constexpr std::int64_t kSettledAfter = 3'000'000'000;

struct CachedFile {
    QString path;
    std::optional<FileStamp> stamp;
    bool settled = false;
    std::shared_ptr<const IniIndex> index;
};

// Guards the cache slot only. File reads and comparisons run outside the lock.
std::mutex cacheMutex;
CachedFile cache;

// Only a regular file is read; a FIFO or a device named like the settings
// file must never block the window, so it is opened without waiting and
// reads as empty.
bool OpenRegularFile(const QString &path, QFile &file)
{
    // The type is checked on the opened descriptor, so the file checked is the one read. On
    // success the QFile owns and closes the descriptor; on failure it is closed here.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

QByteArray ReadAll(const QString &path)
{
    QFile file;
    if (!OpenRegularFile(path, file))
        return {};
    return file.readAll();
}

// Compared a piece at a time, so that an unchanged huge file costs no copy.
bool HoldsExactly(const QString &path, const QByteArray &known)
{
    QFile file;
    if (!OpenRegularFile(path, file) || file.size() != known.size())
        return false;
    // Compares 1 MiB at a time. A file that grows past the known size during the read fails at the
    // bounds check.
    QByteArray piece(qsizetype{1} << 20, Qt::Uninitialized);
    qsizetype offset = 0;
    for (;;) {
        const qint64 got = file.read(piece.data(), piece.size());
        if (got < 0)
            return false;
        if (got == 0)
            return offset == known.size();
        if (offset + got > known.size() || std::memcmp(piece.constData(), known.constData() + offset, got) != 0)
            return false;
        offset += got;
    }
}

} // namespace

std::shared_ptr<const IniIndex> ReadIniIndex(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    // The time is taken before the first stamp, so the settled test below errs toward reading the
    // file again.
    const std::int64_t now = Now();
    const std::optional<FileStamp> before = Stamp(encoded);
    std::shared_ptr<const IniIndex> known;
    {
        const std::lock_guard lock(cacheMutex);
        // The stamp alone is trusted only once the file has settled. Until then, every call
        // compares contents, which catches a write within the same clock tick.
        if (cache.path == path && before && cache.stamp == before && cache.settled)
            return cache.index;
        known = cache.index;
    }

    std::shared_ptr<const IniIndex> index;
    // An unchanged file keeps the same shared index, even one cached under another path, since
    // only the bytes are compared.
    if (known && HoldsExactly(path, known->Data()))
        index = known;
    else
        index = std::make_shared<const IniIndex>(ReadAll(path));
    const std::optional<FileStamp> after = Stamp(encoded);

    const std::lock_guard lock(cacheMutex);
    cache.path = path;
    // A file that changed during the read keeps no stamp, so the next call checks it again.
    cache.stamp = before == after ? before : std::nullopt;
    // A change time 5 s before now counts as settled, while one 1 s before does not.
    cache.settled = cache.stamp && now - cache.stamp->changed > kSettledAfter;
    cache.index = index;
    return index;
}

std::shared_ptr<const IniIndex> RememberIniIndex(const QString &path, QByteArray written)
{
    auto index = std::make_shared<const IniIndex>(std::move(written));
    const std::lock_guard lock(cacheMutex);
    cache.path = path;
    // Kept without a stamp, so the next ReadIniIndex compares the file with these bytes before
    // reusing this index.
    cache.stamp = std::nullopt;
    cache.settled = false;
    cache.index = index;
    return index;
}
