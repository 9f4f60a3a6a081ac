// The byte-exact parse of an INI file into the index and the working copy. Every byte handled is kept
// in the copy at the same offset it had in the file, so a key's value is found again by offset.
#include <sys/stat.h>

#include <array>
#include <climits>
#include <cstdio>

#include "config/ini_file.h"
#include "config/ini_text.h"

namespace tvr::config {
namespace {

// Parser states; kAllowComment may be added to kNewLine and kCheckComment.
enum : int {
  kInKey = 0,
  kNewLine = 1,
  kSkipLine = 2,
  kInSection = 3,
  kCheckComment = 5,  // inside a value
  kAllowComment = 8,  // the comment text may start at the next byte
};

// Bytes that end a run of bytes without meaning in a state: those that end the line or the file
// (and the zero byte, which fails it), plus the one byte that means something in that state.
using StopTable = std::array<bool, 256>;

constexpr StopTable Stops(std::string_view extra) {
  StopTable table{};
  for (char c : std::string_view("\n\r\f\x1a", 4)) table[static_cast<unsigned char>(c)] = true;
  table[0] = true;
  for (char c : extra) table[static_cast<unsigned char>(c)] = true;
  return table;
}

constexpr StopTable kLineStops = Stops("");
constexpr StopTable kKeyStops = Stops("=");
constexpr StopTable kSectionStops = Stops("]");
constexpr StopTable kBlankStops = Stops(" \t\v");

// Offsets are kept below 2^31 so that a file means the same to every reader of the format, which
// counts in 32 bits.
constexpr long kMaxFileBytes = INT_MAX;

// Editors on the users' desks save UTF-8 with this mark in front; it is no part of the first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

class Parser {
 public:
  Parser(ini_t& ini) : ini_(ini), comment_(ini.comment) {}

  void Byte(char b, long pos) {
    if (state_ == kSkipLine) return;
    if (!InCommentZone()) {
      Extract(b, pos);
      return;
    }
    if ((state_ & kAllowComment) && matched_ < comment_.size() && comment_[matched_] == b) {
      if (matched_ == 0) matchStart_ = pos;
      if (++matched_ == comment_.size()) CommentComplete();
      return;
    }
    if (IsIniSpace(b)) {
      Replay();
      if (!InCommentZone()) {  // the replay began a name, which the blank now belongs to
        Extract(b, pos);
        return;
      }
      // White space may precede a comment: matching restarts here, and a value cut by a comment
      // ends at this blank.
      state_ |= kAllowComment;
      valueEnd_ = pos;
      if (!comment_.empty() && comment_[0] == b) {
        matchStart_ = pos;
        if (++matched_ == comment_.size()) CommentComplete();
      }
      return;
    }
    if (state_ & kAllowComment) {
      state_ &= ~kAllowComment;
      Replay();
    }
    if ((state_ & ~kAllowComment) != kCheckComment) Extract(b, pos);
  }

  // How many of the bytes at data change nothing in the current state: the rest of a skipped line, of
  // a key or heading name, or of a value that no comment can end. Registries are mostly such runs.
  std::size_t Skippable(const char* data, std::size_t size) const {
    const StopTable* stops = nullptr;
    switch (state_) {
      case kSkipLine: stops = &kLineStops; break;
      case kInKey: stops = &kKeyStops; break;
      case kInSection: stops = &kSectionStops; break;
      case kCheckComment: stops = comment_.empty() ? &kLineStops : &kBlankStops; break;
      case kCheckComment | kAllowComment: stops = comment_.empty() ? &kLineStops : nullptr; break;
      default: break;
    }
    if (stops == nullptr) return 0;
    std::size_t n = 0;
    while (n < size && !(*stops)[static_cast<unsigned char>(data[n])]) ++n;
    return n;
  }

  void EndLine(long pos) {
    Replay();  // in the line's own state, before the next line starts
    if (key_ != kNone) {
      ini_.keys[key_].length = pos - ini_.keys[key_].pos;
      key_ = kNone;
    }
    state_ = kNewLine | kAllowComment;
    first_ = last_ = -1;
  }

 private:
  bool InCommentZone() const {
    const int base = state_ & ~kAllowComment;
    return base == kNewLine || base == kCheckComment;
  }

  void CommentComplete() {
    matched_ = 0;
    state_ = kSkipLine;
    if (key_ != kNone) {
      ini_.keys[key_].length = valueEnd_ - ini_.keys[key_].pos;
      key_ = kNone;
    }
  }

  // A partly matched comment text was ordinary text after all: its characters are handled where they
  // stood in the line. Inside a value they are value text already.
  void Replay() {
    const std::size_t count = matched_;
    matched_ = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if ((state_ & ~kAllowComment) != kCheckComment) Extract(comment_[i], matchStart_ + static_cast<long>(i));
    }
  }

  void Extract(char b, long pos) {
    const int base = state_ & ~kAllowComment;
    if (b == '[' && base == kNewLine) {
      first_ = pos + 1;
      state_ = kInSection;
    } else if (b == ']' && base == kInSection) {
      last_ = pos;
      if (first_ <= last_) RegisterHeading(ini_, Name());
      state_ = kSkipLine;
    } else if (b == '=' && base != kInSection) {
      last_ = pos;
      if (first_ >= 0) {
        if (ini_.selected == kNone) RegisterHeading(ini_, "");
        key_ = AddParsedKey(ini_, Name(), pos + 1);
      }
      // Even without a key: the rest of the line is a value, so "=a=b" defines nothing.
      state_ = kCheckComment | kAllowComment;
      valueEnd_ = pos + 1;
    } else if (base == kNewLine) {
      first_ = pos;
      state_ = kInKey;
    }
  }

  std::string_view Name() const {
    return Trim(std::string_view(ini_.copy).substr(static_cast<std::size_t>(first_),
                                                   static_cast<std::size_t>(last_ - first_)));
  }

  ini_t& ini_;
  std::string_view comment_;
  int state_ = kNewLine | kAllowComment;
  long first_ = -1;
  long last_ = -1;
  int key_ = kNone;        // key whose value is being measured
  std::size_t matched_ = 0;  // characters of the comment text matched so far
  long matchStart_ = 0;    // offset of the first of them
  long valueEnd_ = 0;      // where a value ends if a comment starts now
};

bool TooLarge() {
  std::fputs("INI file is too large\n", stdout);
  return false;
}

}  // namespace

bool ParseIniFile(ini_t& ini, std::FILE* file) {
  RemoveAll(ini);
  ini.copy.clear();
  struct stat info {};
  if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) {
    if (info.st_size > kMaxFileBytes) return TooLarge();
    ini.copy.reserve(static_cast<std::size_t>(info.st_size));
    ReserveIndex(ini, static_cast<std::size_t>(info.st_size));
  }

  Parser parser(ini);
  char block[65536];
  long pos = 0;
  for (;;) {
    const std::size_t got = std::fread(block, 1, sizeof block, file);
    if (got == 0) {
      if (std::ferror(file)) return false;
      break;
    }
    if (static_cast<long>(got) > kMaxFileBytes - pos) return TooLarge();
    ini.copy.append(block, got);
    std::size_t start = 0;
    if (pos == 0 && std::string_view(block, got).starts_with(kByteOrderMark)) {
      start = kByteOrderMark.size();  // kept in the copy, so offsets stay those of the file
      pos = static_cast<long>(start);
    }
    for (std::size_t i = start; i < got; ++i, ++pos) {
      const std::size_t run = parser.Skippable(block + i, got - i);
      i += run;
      pos += static_cast<long>(run);
      if (i == got) break;
      const char b = block[i];
      if (b == '\0') return false;
      if (b == kEndOfFileMark) {
        ini.copy.resize(static_cast<std::size_t>(pos));
        parser.EndLine(pos);
        ini.selected = kNone;
        return true;
      }
      if (IsLineEnd(b)) {
        parser.EndLine(pos);
      } else {
        parser.Byte(b, pos);
      }
    }
  }
  parser.EndLine(pos);
  ini.selected = kNone;
  return true;
}

}  // namespace tvr::config
