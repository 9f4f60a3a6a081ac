#pragma once
// Configuration files are read and written only as regular files. A FIFO, a device or a directory under
// a configuration name counts as a missing file at once: it is not opened when a look at the name shows
// it, and never waited on (a FIFO without a writer would block an open, and a read, for ever). Files are
// replaced, never written in place: a new file beside the old one is filled and renamed over it, so a
// symbolic link under the name is replaced rather than followed, and a crash mid-write leaves the old
// file whole.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace tvr::config {

enum class Links { Follow, Refuse };

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// name opened for reading when it is a regular file (reached through links only with Links::Follow),
// with what fstat says of it in info. Null otherwise, errno ENOENT for a missing file (a dangling link
// included), ELOOP for a refused link and EINVAL for a file that is not regular.
File OpenRegularForReading(const char* name, Links links, struct stat* info = nullptr);

// Replaces whatever regular file or link stands under name with one holding bytes; a regular file that
// is replaced passes on its permissions (and, where allowed, its owner). False when the new file could
// not be written or renamed into place; name is then as it was. On success info, when given, describes
// the new file.
bool ReplaceFile(const std::string& name, std::string_view bytes, struct stat* info = nullptr);

}  // namespace tvr::config
