#pragma once

// An INI accessor that behaves like the Windows private-profile functions the
// settings file was first written with: names match without regard to letter
// case, blanks (space, tab, vertical tab) around names and values are ignored,
// one matching pair of double or single quotes around a value is removed, the
// first of duplicate sections or keys wins, text is single-byte Windows-1252
// on disk.
//
// Writes are kept in memory and reach the disk only in UpdateFile(), which
// replaces the whole file in one step, so a failed save never leaves a file
// that mixes old and new values. Where the folder takes no new file but the
// file itself is writable, the file is rewritten in place instead.

#include "config/iniindex.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

class EIniFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The integer rule of the file: optional leading blanks, optional sign, then
// decimal digits or hexadecimal digits after "$", "0x", "0X", "x" or "X".
// Up to eight hex digits are a 32-bit two's-complement pattern; a decimal
// value outside the signed 32-bit range, or any other text, is no integer.
std::optional<std::int32_t> ParseIniInteger(std::string_view text);

// What a read returns for a value once it has been written: the text as the
// file can hold it, without the blanks around it, at most MaxValueLength long.
QString IniValueAsReadBack(const QString &value);

class TIniFile {
public:
    // Touches nothing on disk; the file is read at the first access.
    explicit TIniFile(QString path);

    const QString &FileName() const { return path_; }

    QString ReadString(const QString &section, const QString &key, const QString &def);
    void WriteString(const QString &section, const QString &key, const QString &value);
    std::int32_t ReadInteger(const QString &section, const QString &key, std::int32_t def);
    void WriteInteger(const QString &section, const QString &key, std::int32_t value);
    bool ReadBool(const QString &section, const QString &key, bool def);
    void WriteBool(const QString &section, const QString &key, bool value);
    // Whether the section has the key, with any value, an empty one too.
    bool ValueExists(const QString &section, const QString &key);

    // Writes the pending changes, if any, by replacing the file in one step,
    // or in place when only the file is writable. Throws
    // EIniFileException("Unable to write to <path>") and leaves the old file
    // untouched when the file (or, for a new file, its folder) cannot be
    // written.
    void UpdateFile();

    // The longest value a read returns, as the Windows functions do.
    static constexpr int MaxValueLength = 2047;

    // The file's bytes as this accessor last read or wrote them.
    QByteArray Content();

private:
    // A written key line, and where it goes: in place of a key of the file,
    // after a line of the file (the section's last key, or its header), or
    // into a section that the file does not have.
    struct Pending {
        enum class Place { Replace, After, NewSection };
        IniName section;
        IniName key;
        QByteArray line;
        Place place;
        std::size_t at; // entry of the index, or index into newSections_
    };
    struct NewSection {
        IniName name;
        QByteArray header;
    };

    void load();
    std::optional<QByteArray> rawValue(const QString &section, const QString &key);
    const QByteArray *pendingLine(const IniName &section, const IniName &key) const;
    QByteArray assemble() const;

    QString path_;
    std::shared_ptr<const IniIndex> index_;
    std::vector<Pending> pending_;
    std::vector<NewSection> newSections_;
};
