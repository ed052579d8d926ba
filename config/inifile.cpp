#include "config/inifile.h"

#include "base/writeall.h"

#include "config/cp1252.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kNewLine[] = "\r\n";

// Line breaks or a NUL inside a written name or value would split its line,
// or hide its rest, when the file is read back.
QByteArray EncodeText(const QString &text)
{
    QByteArray bytes = ToCp1252(text);
    for (char &c : bytes) {
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    }
    return bytes;
}

// Names are matched as they would be read back from the file, so a name
// with characters stored as "?" still finds the key written under it.
QByteArray EncodeName(const QString &name)
{
    return TrimmedIni(EncodeText(name)).toByteArray();
}

bool IsQuote(char c)
{
    return c == '"' || c == '\'';
}

// One matching pair of quotes around a value is not part of it.
QByteArrayView Unquoted(QByteArrayView value)
{
    if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
        return value.sliced(1, value.size() - 2);
    return value;
}

// A value that a read would take out of its quotes goes inside one more
// pair, so that it reads back as typed; any other value is stored as it is.
QByteArray Quoted(QByteArray value)
{
    const QByteArrayView trimmed = TrimmedIni(value);
    if (trimmed.size() >= 2 && IsQuote(trimmed.front()) && trimmed.back() == trimmed.front()) {
        const char quote = trimmed.front();
        return quote + value + quote;
    }
    return value;
}

QByteArray ValueOfLine(QByteArrayView text)
{
    const IniLine line = ClassifyIniLine(text);
    const QByteArrayView value = Unquoted(text.sliced(line.valueBegin, line.valueEnd - line.valueBegin));
    return value.first(std::min<qsizetype>(value.size(), TIniFile::MaxValueLength)).toByteArray();
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool WriteAll(int fd, const QByteArray &content)
{
    const int error = varnix::WriteAll(fd, content.constData(), std::size_t(content.size()));
    errno = error;
    return error == 0;
}

// The file a save must replace: the target of a symbolic link, so that the
// link itself stays in place.
QString ResolveTarget(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

// The bytes of a regular file; anything else reads as empty, since opening
// a FIFO to read would wait for a writer.
// For a writable file in a folder that takes no new entries, where the
// atomic replacement cannot be made. The room is claimed before the first
// byte changes, so a full disk leaves the old content.
bool WriteInPlace(const QByteArray &target, const QByteArray &content)
{
    const int fd = ::open(target.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok && content.size() > info.st_size)
        ok = ::posix_fallocate(fd, 0, content.size()) == 0;
    ok = ok && WriteAll(fd, content) && ::ftruncate(fd, content.size()) == 0 && ::fsync(fd) == 0;
    return (::close(fd) == 0) && ok;
}

bool FolderRefusesEntries(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

bool ReplaceFile(const QString &path, const QByteArray &content)
{
    const QByteArray target = QFile::encodeName(ResolveTarget(path));

    // Opening for writing, without truncating, is the only test that also
    // catches what the mode bits do not tell root, such as an immutable file.
    struct stat existing {};
    bool exists = false;
    const int probe = ::open(target.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (probe >= 0) {
        const bool regular = ::fstat(probe, &existing) == 0 && S_ISREG(existing.st_mode);
        ::close(probe);
        if (!regular)
            return false;
        exists = true;
    } else if (errno != ENOENT) {
        return false;
    }

    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tmp";
        // Private until it takes the old file's mode: it may hold a password.
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            return exists && FolderRefusesEntries(errno) && WriteInPlace(target, content);
    }
    if (fd < 0)
        return false;

    bool ok = WriteAll(fd, content);
    if (ok && exists) {
        // Only root may hand a file to another owner; anyone else's
        // replacement is simply their own. The mode comes after the owner
        // because a change of owner clears the set-id bits.
        if (::fchown(fd, existing.st_uid, existing.st_gid) != 0 && errno != EPERM)
            ok = false;
        ok = ok && ::fchmod(fd, existing.st_mode & 07777) == 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.constData(), target.constData()) != 0) {
        // A sticky folder lets in a new file but not over someone else's.
        const int error = errno;
        ::unlink(temp.constData());
        return exists && FolderRefusesEntries(error) && WriteInPlace(target, content);
    }
    if (!ok) {
        ::unlink(temp.constData());
        return false;
    }

    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace

std::optional<std::int32_t> ParseIniInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsIniBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::string_view rest = text.substr(i);

    std::size_t prefix = 0;
    if (rest.starts_with("0x") || rest.starts_with("0X"))
        prefix = 2;
    else if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X'))
        prefix = 1;

    if (prefix != 0) {
        const std::string_view digits = rest.substr(prefix);
        if (digits.empty() || digits.size() > 8)
            return std::nullopt;
        std::uint32_t value = 0;
        for (char c : digits) {
            const int digit = HexDigit(c);
            if (digit < 0)
                return std::nullopt;
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        if (negative)
            value = 0u - value;
        return static_cast<std::int32_t>(value);
    }

    if (rest.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : rest) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > std::int64_t{1} << 31)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

QString IniValueAsReadBack(const QString &value)
{
    return FromCp1252(ValueOfLine("k=" + Quoted(EncodeText(value))));
}

TIniFile::TIniFile(QString path)
    : path_(std::move(path))
{
}

void TIniFile::load()
{
    if (!index_)
        index_ = ReadIniIndex(path_);
}

QByteArray TIniFile::Content()
{
    load();
    return pending_.empty() ? index_->Data() : assemble();
}

const QByteArray *TIniFile::pendingLine(const IniName &section, const IniName &key) const
{
    for (const Pending &p : pending_) {
        if (p.section.folded == section.folded && p.key.folded == key.folded)
            return &p.line;
    }
    return nullptr;
}

std::optional<QByteArray> TIniFile::rawValue(const QString &section, const QString &key)
{
    load();
    const IniName sectionName(EncodeName(section));
    const IniName keyName(EncodeName(key));
    if (const QByteArray *line = pendingLine(sectionName, keyName))
        return ValueOfLine(*line);
    const std::size_t sectionEntry = index_->FindSection(sectionName);
    if (sectionEntry == IniIndex::npos)
        return std::nullopt;
    const std::size_t keyEntry = index_->FindKey(sectionEntry, keyName);
    if (keyEntry == IniIndex::npos)
        return std::nullopt;
    return ValueOfLine(index_->Text(keyEntry));
}

bool TIniFile::ValueExists(const QString &section, const QString &key)
{
    // No value read back from a file holds this character.
    const QString absent = QStringLiteral("\x01");
    return ReadString(section, key, absent) != absent;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def)
{
    const std::optional<QByteArray> value = rawValue(section, key);
    return value ? FromCp1252(*value) : def;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    load();
    const QByteArray sectionText = EncodeName(section);
    const QByteArray keyText = EncodeName(key);
    IniName sectionName(sectionText);
    IniName keyName(keyText);
    QByteArray line = keyText + '=' + Quoted(EncodeText(value));

    for (Pending &p : pending_) {
        if (p.section.folded == sectionName.folded && p.key.folded == keyName.folded) {
            p.line = std::move(line);
            return;
        }
    }

    Pending written{std::move(sectionName), std::move(keyName), std::move(line), Pending::Place::Replace, 0};
    const std::size_t sectionEntry = index_->FindSection(written.section);
    if (sectionEntry != IniIndex::npos) {
        const std::size_t keyEntry = index_->FindKey(sectionEntry, written.key);
        if (keyEntry != IniIndex::npos) {
            written.at = keyEntry;
        } else {
            written.place = Pending::Place::After;
            written.at = index_->LastEntryOf(sectionEntry);
        }
    } else {
        written.place = Pending::Place::NewSection;
        written.at = newSections_.size();
        for (std::size_t i = 0; i < newSections_.size(); ++i) {
            if (newSections_[i].name.folded == written.section.folded)
                written.at = i;
        }
        if (written.at == newSections_.size())
            newSections_.push_back({written.section, '[' + sectionText + ']'});
    }
    pending_.push_back(std::move(written));
}

// The file's bytes with the pending lines in their places; every other byte,
// line ends included, stays as read.
QByteArray TIniFile::assemble() const
{
    const QByteArray &data = index_->Data();
    QByteArray out;
    qsizetype newBytes = 0;
    for (const Pending &p : pending_)
        newBytes += p.line.size() + 4;
    for (const NewSection &n : newSections_)
        newBytes += n.header.size() + 4;
    out.reserve(data.size() + newBytes);

    const auto appendLine = [&out](const QByteArray &line) {
        if (!out.isEmpty() && out.back() != '\n' && out.back() != '\r')
            out += kNewLine;
        out += line;
        out += kNewLine;
    };

    std::vector<std::size_t> touched;
    for (const Pending &p : pending_) {
        if (p.place != Pending::Place::NewSection)
            touched.push_back(p.at);
    }
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());

    qsizetype copied = 0;
    for (std::size_t entry : touched) {
        const Pending *replacement = nullptr;
        for (const Pending &p : pending_) {
            if (p.place == Pending::Place::Replace && p.at == entry)
                replacement = &p;
        }
        if (replacement) {
            out.append(data.constData() + copied, index_->LineBegin(entry) - copied);
            out += replacement->line;
            out += kNewLine;
        } else {
            out.append(data.constData() + copied, index_->LineEnd(entry) - copied);
        }
        copied = index_->LineEnd(entry);
        for (const Pending &p : pending_) {
            if (p.place == Pending::Place::After && p.at == entry)
                appendLine(p.line);
        }
    }
    out.append(data.constData() + copied, data.size() - copied);

    for (std::size_t i = 0; i < newSections_.size(); ++i) {
        appendLine(newSections_[i].header);
        for (const Pending &p : pending_) {
            if (p.place == Pending::Place::NewSection && p.at == i)
                out += p.line + kNewLine;
        }
    }
    return out;
}

std::int32_t TIniFile::ReadInteger(const QString &section, const QString &key, std::int32_t def)
{
    const std::optional<QByteArray> value = rawValue(section, key);
    if (!value)
        return def;
    return ParseIniInteger(std::string_view(value->constData(), static_cast<std::size_t>(value->size()))).value_or(def);
}

void TIniFile::WriteInteger(const QString &section, const QString &key, std::int32_t value)
{
    WriteString(section, key, QString::number(value));
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool def)
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::UpdateFile()
{
    if (pending_.empty())
        return;
    QByteArray content = assemble();
    if (!ReplaceFile(path_, content))
        throw EIniFileException(("Unable to write to " + path_).toStdString());
    index_ = RememberIniIndex(path_, std::move(content));
    pending_.clear();
    newSections_.clear();
}
