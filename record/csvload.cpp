#include "record/csvload.h"

#include "record/regularfile.h"

#include <QFile>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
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
// fifteen digits, which gives back a typed ratio exactly.
long double RatioOf(long double volts, long double value)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, double(volts / value), std::chars_format::general, 15);
    long double ratio = 1;
    std::from_chars(buffer, end, ratio);
    return ratio;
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
        return "não foi possível ler o arquivo: " + std::string(std::strerror(error));
    }
}

struct LineSettings {
    RecordSettings settings;
    std::uint32_t index = 0;
    bool known = false;
};

} // namespace

std::optional<LoadedRecord> LoadCsv(std::string_view data, const LoadProgress &progress)
{
    const auto style = CsvStyleOf(data);
    if (!style)
        throw CsvError("não é um registro do monitor: a primeira linha não é o cabeçalho de um CSV gravado por ele");
    LoadedRecord loaded;
    loaded.style = *style;
    const char separator = CsvSeparator(*style);

    // Rows are about 90 bytes; the capacity is what the file holds at most.
    std::size_t pos = data.find('\n') + 1;
    std::size_t estimate = 0;
    for (std::size_t i = pos; i < data.size(); ++i)
        estimate += data[i] == '\n';
    loaded.history = std::make_unique<ReadingHistory>(estimate + 1);

    // The settings of the last row of each line, so that rows that repeat
    // them, nearly all, skip the history's table of settings.
    std::array<LineSettings, 16> last{};
    std::map<std::string, long double> lastRatio;
    std::vector<std::string> fields;
    std::size_t line = 1;
    std::size_t nextReport = 0;
    while (pos < data.size()) {
        if (pos >= nextReport) {
            if (progress && !progress(static_cast<int>(pos * 1000 / data.size())))
                return std::nullopt;
            nextReport = pos + (1 << 20);
        }
        ++line;
        const std::size_t start = pos;
        if (!SplitCsvRow(data, pos, separator, fields)) {
            pos = data.size();
            fields.clear();
            if (data.substr(start).find_first_not_of("\r\n") == std::string_view::npos)
                break;
        }
        try {
            if (fields.size() == 1 && fields[0].empty())
                continue;
            const CsvRecord r = ParseCsvFields(fields, *style, CsvNumbers::Double);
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
            const long double volts = r.rawCount * VoltsPerCount;
            if (cached.known && (r.value == 0 || double(volts / cached.settings.ratio) == double(r.value)))
                s.ratio = cached.settings.ratio;
            else if (r.value != 0 && std::isfinite(r.value))
                s.ratio = RatioOf(volts, r.value);
            else
                s.ratio = 1;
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

std::optional<LoadedRecord> LoadCsvFile(const QString &path, const LoadProgress &progress)
{
    const RegularFile opened = OpenRegularFile(QFile::encodeName(path).toStdString(), O_RDONLY);
    if (!opened.other.empty())
        throw CsvError("não é um arquivo comum (é " + opened.other + ")");
    if (opened.fd < 0)
        throw CsvError(ReadErrorOf(opened.error));
    QFile file;
    if (!file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        throw CsvError("não foi possível ler o arquivo: " + file.errorString().toStdString());
    }
    const qint64 size = file.size();
    if (size == 0)
        return LoadCsv({}, progress);
    if (uchar *mapped = file.map(0, size)) {
        return LoadCsv(std::string_view(reinterpret_cast<const char *>(mapped), std::size_t(size)), progress);
    }
    const QByteArray data = file.readAll();
    return LoadCsv(std::string_view(data.constData(), std::size_t(data.size())), progress);
}

} // namespace varnix
