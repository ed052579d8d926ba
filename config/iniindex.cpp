#include "iniindex.h"

#include "cp1252.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace {

constexpr std::uint64_t kOffsetBits = 40;
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;
constexpr std::uint64_t kSectionFlag = std::uint64_t{1} << kOffsetBits;
constexpr unsigned kHashShift = kOffsetBits + 1;

// Each byte mapped to the lowest byte whose case-folded letter is the same.
const std::array<char, 256> &FoldTable()
{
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
    if (begin == end || text[begin] == ';')
        return line;

    if (text[begin] == '[') {
        // A header without "]" names its section with the rest of the line.
        line.nameBegin = begin + 1;
        line.nameEnd = Find(text, ']', line.nameBegin, end);
        if (line.nameEnd < 0)
            line.nameEnd = end;
        TrimRange(text, line.nameBegin, line.nameEnd);
        line.kind = IniLine::Kind::Section;
        return line;
    }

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
    qsizetype start = 0;
    while (start < size) {
        qsizetype end = start;
        while (end < size && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        const QByteArrayView text(bytes + start, end - start);
        const IniLine line = ClassifyIniLine(text);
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
    for (std::size_t entry : sections_) {
        if (matches(entry, name))
            return entry;
    }
    return npos;
}

std::size_t IniIndex::FindKey(std::size_t section, const IniName &name) const
{
    for (std::size_t entry = section + 1; entry < entries_.size() && !isSection(entry); ++entry) {
        if (matches(entry, name))
            return entry;
    }
    return npos;
}

std::size_t IniIndex::LastEntryOf(std::size_t section) const
{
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

std::shared_ptr<const IniIndex> SharedIniIndex(QByteArray data)
{
    static std::mutex mutex;
    static std::shared_ptr<const IniIndex> last;
    {
        const std::lock_guard lock(mutex);
        if (last && last->Data() == data)
            return last;
    }
    auto made = std::make_shared<const IniIndex>(std::move(data));
    const std::lock_guard lock(mutex);
    last = made;
    return made;
}
