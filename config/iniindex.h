#pragma once

// One reading of a settings file: its bytes, and where its section headers and
// keys begin. Only those lines are indexed, at eight bytes each, so a huge
// file costs a small multiple of its size, and blank lines cost nothing.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Blanks around names and values, as the Windows functions trim them.
bool IsIniBlank(char c);
QByteArrayView TrimmedIni(QByteArrayView text);

// A section or key name as the file matches it: trimmed, each Windows-1252
// byte replaced by the first byte of the same case-folded letter.
struct IniName {
    explicit IniName(QByteArrayView name);
    QByteArray folded;
    std::uint32_t hash;
};

// What a line says: a key with its name and value, a section header with its
// name, or nothing. Offsets are into the line's text, blanks excluded.
struct IniLine {
    enum class Kind { Other, Section, Key } kind = Kind::Other;
    qsizetype nameBegin = 0;
    qsizetype nameEnd = 0;
    qsizetype valueBegin = 0;
    qsizetype valueEnd = 0;
};
IniLine ClassifyIniLine(QByteArrayView text);

class IniIndex {
public:
    explicit IniIndex(QByteArray data);

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    const QByteArray &Data() const { return data_; }

    // Entries are the headers and keys, in file order; keys before the first
    // header belong to no section and are left out.
    std::size_t FindSection(const IniName &name) const;
    std::size_t FindKey(std::size_t section, const IniName &name) const;
    // The section's last key, or the header itself when it has none.
    std::size_t LastEntryOf(std::size_t section) const;

    qsizetype LineBegin(std::size_t entry) const;
    // The end of the line's text, and the end of its line end.
    qsizetype TextEnd(std::size_t entry) const;
    qsizetype LineEnd(std::size_t entry) const;
    QByteArrayView Text(std::size_t entry) const;

private:
    bool isSection(std::size_t entry) const;
    bool matches(std::size_t entry, const IniName &name) const;

    QByteArray data_;
    std::vector<std::uint64_t> entries_; // line offset, section flag, part of the name's hash
    std::vector<std::size_t> sections_;  // entries that are headers
};

// The file at path as it is now, parsed; empty when it cannot be read. The
// index made last time is used again for a file that has not changed: one
// whose bytes are the same, or, without reading it, one whose inode, size
// and times are the same and had already settled when it was last read.
std::shared_ptr<const IniIndex> ReadIniIndex(const QString &path);

// The index of bytes just written to path, kept so that the next read of an
// unchanged file need not parse them again.
std::shared_ptr<const IniIndex> RememberIniIndex(const QString &path, QByteArray written);
