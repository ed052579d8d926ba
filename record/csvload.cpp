#include "record/csvload.h"

#include "base/systemerror.h"
#include "record/regularfile.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <map>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnix {

namespace {

// The decimals the display text shows: the digits after its decimal mark.
int PrecisionOf(std::string_view text)
{
    const std::string_view number = text.substr(0, text.find(' '));
    const auto mark = number.find_last_of(",.");
    if (mark == std::string::npos)
        return 3;
    const int digits = static_cast<int>(number.size() - mark - 1);
    return digits >= 1 && digits <= 3 ? digits : 3;
}

// The ratio the reading was shown with, as typed: the quotient rounded to
// fifteen digits, which gives back a typed ratio exactly, read as a typed
// ratio is (the 80-bit value, whatever width long double has here). Nothing
// when no ratio gives the value of the volts, as none gives 5 of 0 V.
std::optional<long double> RatioOf(long double volts, long double value)
{
    const double quotient = double(volts / value);
    if (volts == 0 || value == 0 || !std::isfinite(quotient) || quotient == 0)
        return std::nullopt;
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, quotient, std::chars_format::general, 15);
    try {
        const long double ratio = ParseRatio(std::string_view(buffer, end - buffer), NumberFormat{".", ""});
        if (ratio != 0)
            return ratio;
    } catch (const ReadingError &) {
    }
    return std::nullopt;
}

std::string ReadErrorOf(int error)
{
    switch (error) {
    case ENOENT:
        return "arquivo não encontrado";
    case EACCES:
    case EPERM:
        return "sem permissão de leitura";
    default:
        return "não foi possível ler o arquivo: " + SystemErrorText(error);
    }
}

struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

struct LineSettings {
    RecordSettings settings;
    std::uint32_t index = 0;
    bool known = false;
};

// A good row takes at least 43 bytes (the time stamp's 29, eight
// separators, five digits and a line end), so that a file of n bytes holds
// fewer than n / 40 of them: the capacity of the history it loads into.
constexpr std::size_t MinRowBytes = 40;
constexpr std::size_t Piece = 1 << 20;

// The data being loaded: all of it at once, or a file read a piece at a time
// into memory of its own, so that a file cut short under the loader gives a
// short read rather than a mapped page that is gone.
class Input {
public:
    explicit Input(std::string_view all)
        : data_(all)
        , total_(all.size())
    {
    }
    Input(int fd, std::uint64_t size)
        : fd_(fd)
        , total_(size)
    {
    }

    std::string_view Data() const { return data_; }
    // Where Data() begins in the whole.
    std::uint64_t Offset() const { return offset_; }
    std::uint64_t Total() const { return total_; }

    // Drops Data() before keep and appends the next piece, at least as long
    // as what is kept, so that a row longer than a piece is split again only
    // a few times. False when everything was read already.
    bool More(std::size_t keep)
    {
        if (fd_ < 0 || read_ == total_)
            return false;
        buffer_.erase(0, keep);
        offset_ += keep;
        const std::uint64_t piece = std::max(Piece, buffer_.size());
        const auto want = static_cast<std::size_t>(std::min(piece, total_ - read_));
        const std::size_t had = buffer_.size();
        buffer_.resize(had + want);
        std::size_t got = 0;
        while (got < want) {
            const ssize_t n = ::pread(fd_, buffer_.data() + had + got, want - got, static_cast<off_t>(read_ + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw CsvError(ReadErrorOf(errno));
            if (n == 0)
                throw CsvError("o arquivo mudou enquanto era lido");
            got += static_cast<std::size_t>(n);
        }
        read_ += want;
        data_ = buffer_;
        return true;
    }

private:
    int fd_ = -1;
    std::string buffer_;
    std::string_view data_;
    std::uint64_t offset_ = 0;
    std::uint64_t read_ = 0;
    std::uint64_t total_ = 0;
};

std::optional<LoadedRecord> Load(Input &input, const LoadProgress &progress)
{
    input.More(0);
    const auto format = CsvFormatOf(input.Data());
    if (!format)
        throw CsvError("não é um registro do monitor: a primeira linha não é o cabeçalho de um CSV gravado por ele");
    LoadedRecord loaded;
    loaded.style = format->style;
    const char separator = CsvSeparator(format->style);
    loaded.history = std::make_unique<ReadingHistory>(input.Total() / MinRowBytes + 1);

    // The settings of the last row of each line, so that rows that repeat
    // them, nearly all, skip the history's table of settings.
    std::array<LineSettings, 16> last{};
    std::vector<std::string> fields;
    const std::size_t headerEnd = input.Data().find('\n');
    std::size_t pos = headerEnd == std::string_view::npos ? input.Data().size() : headerEnd + 1;
    std::size_t line = 1;
    std::uint64_t nextReport = 0;
    while (true) {
        std::string_view data = input.Data();
        if (pos >= data.size()) {
            if (!input.More(pos))
                break;
            pos = 0;
            continue;
        }
        const std::uint64_t at = input.Offset() + pos;
        if (at >= nextReport) {
            if (progress && !progress(static_cast<int>(at * 1000 / input.Total())))
                return std::nullopt;
            nextReport = at + Piece;
        }
        const std::size_t start = pos;
        if (!SplitCsvRow(data, pos, separator, fields)) {
            if (input.More(start)) {
                pos = 0;
                continue;
            }
            pos = data.size();
            fields.clear();
            if (data.substr(start).find_first_not_of("\r\n") == std::string_view::npos)
                break;
        }
        ++line;
        try {
            if (fields.size() == 1 && fields[0].empty())
                continue;
            const CsvRecord r = ParseCsvFields(fields, format->style, format->columns, CsvNumbers::Double);
            const bool raw = r.channelCode >= ChannelCount;
            if (r.display != (raw ? 1u : r.channelCode + 1))
                throw CsvError("canal " + std::to_string(r.display) + " não corresponde ao código "
                               + std::to_string(r.channelCode));
            RecordSettings s;
            s.title = r.title;
            s.unit = r.unit;
            s.precision = PrecisionOf(r.text);
            s.utcOffsetMinutes = r.utcOffsetMinutes;
            LineSettings &cached = last[r.channelCode];
            // The record keeps a count and a ratio: a value that no ratio
            // gives of its volts would come back as another number.
            const long double volts = r.rawCount * VoltsPerCount;
            if (volts == 0 && r.value == 0) {
                s.ratio = cached.known ? cached.settings.ratio : 1;
            } else if (cached.known && double(ScaledValue(r.rawCount, cached.settings.ratio)) == double(r.value)) {
                s.ratio = cached.settings.ratio;
            } else if (const auto ratio = RatioOf(volts, r.value)) {
                s.ratio = *ratio;
            } else {
                throw CsvError("valor " + CsvNumber(r.value, ".") + " não resulta de " + CsvNumber(volts, ".")
                               + " V por relação alguma");
            }
            if (!cached.known || cached.settings.title != s.title || cached.settings.unit != s.unit
                || cached.settings.ratio != s.ratio || cached.settings.precision != s.precision
                || cached.settings.utcOffsetMinutes != s.utcOffsetMinutes) {
                cached.settings = s;
                cached.index = loaded.history->Intern(s);
                cached.known = true;
            }
            RecordedReading reading;
            reading.timeMs = r.timeMs;
            reading.settings = cached.index;
            reading.rawCount = static_cast<std::uint16_t>(r.rawCount);
            reading.channelCode = static_cast<std::uint8_t>(r.channelCode);
            loaded.history->Append(reading);
        } catch (const CsvError &error) {
            if (loaded.problems.size() < LoadedRecord::ProblemsKept)
                loaded.problems.push_back(
                    "Linha " + std::to_string(line) + ": " + ShownText(error.what(), LoadedRecord::ProblemChars));
            ++loaded.badRows;
        }
    }
    if (progress && !progress(1000))
        return std::nullopt;
    return loaded;
}

} // namespace

std::optional<LoadedRecord> LoadCsv(std::string_view data, const LoadProgress &progress)
{
    Input input(data);
    return Load(input, progress);
}

std::optional<LoadedRecord> LoadCsvFile(const QString &path, const LoadProgress &progress)
{
    const RegularFile opened = OpenRegularFile(QFile::encodeName(path).toStdString(), O_RDONLY);
    if (!opened.other.empty())
        throw CsvError("não é um arquivo comum (é " + opened.other + ")");
    if (opened.fd < 0)
        throw CsvError(ReadErrorOf(opened.error));
    const FileCloser closer{opened.fd};
    struct stat st {};
    if (::fstat(opened.fd, &st) != 0)
        throw CsvError(ReadErrorOf(errno));
    Input input(opened.fd, static_cast<std::uint64_t>(st.st_size));
    return Load(input, progress);
}

LoadedRecord MergeRecords(std::vector<LoadedRecord> parts, const std::vector<std::string> &names)
{
    if (parts.size() == 1)
        return std::move(parts.front());
    LoadedRecord merged;
    std::size_t total = 0;
    for (const LoadedRecord &part : parts)
        total += part.history->Size();
    merged.history = std::make_unique<ReadingHistory>(std::max<std::size_t>(total, 1));
    if (!parts.empty())
        merged.style = parts.front().style;
    struct Ref {
        std::int64_t timeMs;
        std::uint32_t part;
        std::uint32_t index;
    };
    std::vector<Ref> order;
    order.reserve(total);
    for (std::uint32_t p = 0; p < parts.size(); ++p)
        for (std::size_t i = 0; i < parts[p].history->Size(); ++i)
            order.push_back({parts[p].history->At(i).timeMs, p, static_cast<std::uint32_t>(i)});
    // Files chosen in any order; readings of one time keep their file's order.
    std::stable_sort(order.begin(), order.end(), [](const Ref &a, const Ref &b) { return a.timeMs < b.timeMs; });
    std::vector<std::map<std::uint32_t, std::uint32_t>> interned(parts.size());
    for (const Ref &ref : order) {
        const ReadingHistory &from = *parts[ref.part].history;
        RecordedReading reading = from.At(ref.index);
        auto [at, added] = interned[ref.part].try_emplace(reading.settings, 0);
        if (added)
            at->second = merged.history->Intern(from.SettingsOf(reading));
        reading.settings = at->second;
        merged.history->Append(reading);
    }
    for (std::size_t p = 0; p < parts.size(); ++p) {
        merged.badRows += parts[p].badRows;
        for (const std::string &problem : parts[p].problems)
            if (merged.problems.size() < LoadedRecord::ProblemsKept)
                merged.problems.push_back(ShownText((p < names.size() ? names[p] + ": " : std::string()) + problem,
                                                    LoadedRecord::ProblemChars));
    }
    return merged;
}

} // namespace varnix
