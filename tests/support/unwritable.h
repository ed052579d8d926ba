#pragma once

// Root writes through any mode bits, so tests make a file or folder
// unwritable with the immutable attribute, as chattr +i does.

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

bool SetImmutable(const QString &path, bool on, std::string *error = nullptr);

// What the attribute must stop for a test: changes through the path
// (creating, opening for writing, removing), or also writes through a file
// that was open before it was set, which a tmpfs lets through.
enum class ImmutableStops { ChangesByPath, WritesThroughOpenFiles };

// A temporary folder on a file system where the immutable attribute stops
// what the test needs, as a probe file there shows (/tmp may be a tmpfs or
// an overlay; the working directory is the fallback). Everything made
// immutable is released on destruction.
class ImmutableCapableDir {
public:
    explicit ImmutableCapableDir(ImmutableStops needed = ImmutableStops::ChangesByPath);
    ~ImmutableCapableDir();

    // Empty when no folder here can hold the attribute; then Why() says why.
    bool IsValid() const { return dir_ != nullptr; }
    const std::string &Why() const { return why_; }
    QString FilePath(const QString &name) const { return dir_->filePath(name); }
    QString Path() const { return dir_->path(); }

    bool MakeImmutable(const QString &path);

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::vector<QString> immutable_;
    std::string why_;
};
